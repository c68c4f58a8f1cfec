// Disk and volume services: the disk request with its handlers and reports, the volume fields,
// the Retry/Cancel box, span numbers from labels and file times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "archive/qrnFileIo.h"
#include "platform/files.h"
#include "platform/hooks.h"
#include "platform/volumes.h"
#include "tests/support/RamVolume.h"

namespace {

// Makes a fresh directory under /tmp through mkdtemp, which fills in the XXXXXX with a unique
// name, and removes it with everything inside when the test ends.
class TempDir {
 public:
  TempDir() {
    char buf[] = "/tmp/tarvelo-fileio-XXXXXX";
    path_ = mkdtemp(buf);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One recorded call of the owner's report or raise operation, with its fields in the order the
// operation receives them.
struct Report {
  std::string file, extended, volume;
  int32_t code;
};

// The owner's error operations as a component hands them over, recording every report.
struct Owner {
  std::vector<Report> reports;
  // The lambda captures this, so an Owner must stay where it was made: a copy would keep pushing
  // into the original's reports.
  TReportErrorProc report = [this](const std::string& f, const std::string& e, const std::string& v, int32_t c) {
    reports.push_back({f, e, v, c});
  };
  // The exception class is dropped, so raised and reported errors are checked alike, by file,
  // extended text, volume and code.
  TRaiseErrorProc raise = [this](TExceptionClass, const std::string& f, const std::string& e, const std::string& v,
                                 int32_t c) { reports.push_back({f, e, v, c}); };
};

// Switches the working directory for its lifetime and switches back on destruction; both chdir
// calls are checked as test expectations.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& to) {
    char buf[PATH_MAX];
    old_ = getcwd(buf, sizeof buf);
    EXPECT_EQ(chdir(to.c_str()), 0);
  }
  ~CurrentDir() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

TEST(SpanVolumeNumber, ComesFromTheDigitsAfterTheLastPrefix) {
  // The number is the digits after "PKBACK# ", so leading zeros drop: "003" gives 3.
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK# 003"), 3);
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK# 010"), 10);
  EXPECT_EQ(ParseSpanVolumeNumber("BACKUP"), 0);
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK# 0A1"), 0);
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK#003"), 0);  // the prefix has its blank
  // Only the last prefix counts: "1" is ignored and "12" read.
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK# 1 PKBACK# 12"), 12);
  EXPECT_EQ(ParseSpanVolumeNumber(""), 0);
  // The prefix alone and numbers beyond any disk count carry no disk number (and do not throw).
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK# "), 0);
  // Eleven digits overflow a 32-bit number; the parse answers 0 instead of throwing.
  EXPECT_EQ(ParseSpanVolumeNumber("PKBACK# 99999999999"), 0);
  // An empty string counts as all digits, since it has no character that fails.
  EXPECT_TRUE(TDiskManager::IsDigits(""));
  EXPECT_TRUE(TDiskManager::IsDigits("0123456789"));
  EXPECT_FALSE(TDiskManager::IsDigits("12 "));
  EXPECT_FALSE(TDiskManager::IsDigits("-1"));
}

TEST(DiskRequest, FixedVolumeOfTheBuildFolder) {
  TDiskManager dm;
  Owner owner;
  // The folders below the build folder need not exist: only the volume holding the path is tested.
  const std::string path = std::string(TARVELO_BINARY_DIR) + "/not/yet/there/backup.zip";
  // Null disk handlers: a request that finds the disk ready and writable needs neither.
  ASSERT_TRUE(dm.CheckDiskOfPath(path, nullptr, nullptr, owner.report, owner.raise));
  EXPECT_TRUE(owner.reports.empty());
  EXPECT_EQ(dm.Drive, platform::VolumeRoot(TARVELO_BINARY_DIR));
  EXPECT_EQ(dm.DriveType, platform::kDriveFixed);
  EXPECT_EQ(dm.DriveKindName, "Fixed");
  EXPECT_EQ(dm.MediaType, 0);
  EXPECT_EQ(DriveKindNames[7], "3\xC2\xBD Floppy");  // UTF-8 of the code page 1252 byte 0xBD
  EXPECT_EQ(dm.SerialText.size(), 8u);
  EXPECT_EQ(dm.SerialText.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // SerialText is the serial number as exactly eight upper-case hex digits, so parsing it back
  // must give SerialNumber.
  EXPECT_EQ(std::strtoul(dm.SerialText.c_str(), nullptr, 16), dm.SerialNumber);
  EXPECT_GT(dm.TotalSpace, 0);
  EXPECT_GT(dm.MaxComponentLength, 0u);
  EXPECT_FALSE(dm.FileSystemName.empty());
}

TEST(DiskRequest, BareFileNameIsTestedOnTheCurrentDirectorysVolume) {
  const std::string ram = testsupport::RamVolume();
  // Machines without a RAM volume skip rather than fail.
  if (ram.empty()) GTEST_SKIP() << "no RAM volume here";
  TDiskManager dm;
  Owner owner;
  // A bare file name has no folder, so the request must use the volume of the current directory
  // set here.
  CurrentDir here(ram);
  ASSERT_TRUE(dm.CheckDiskOfPath("archive.zip", nullptr, nullptr, owner.report, owner.raise));
  EXPECT_EQ(dm.Drive, ram);
  EXPECT_EQ(dm.DriveType, platform::kDriveRamDisk);
  EXPECT_EQ(dm.DriveKindName, "RAM");
}

TEST(DiskRequest, SimulatedDiskGivesItsLabelSerialAndSpaceAndLeavesNoFile) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  // A removable drive of 1440000 bytes labelled "PKBACK# 003" with serial 0x12AB34CD, the figures
  // checked below.
  platform::SimulatedDrive a(drive, 1440000, "PKBACK# 003", 0x12AB34CD);
  std::ofstream(drive + "/old.txt") << "0123456789";
  TDiskManager dm;
  Owner owner;
  // Stale figures from an earlier volume must not survive.
  dm.MediaType = 7;
  ASSERT_TRUE(dm.CheckDiskOfPath(drive + "/archive.zip", nullptr, nullptr, owner.report, owner.raise));
  EXPECT_TRUE(owner.reports.empty());
  EXPECT_EQ(dm.Drive, drive);
  EXPECT_EQ(dm.DriveType, platform::kDriveRemovable);
  EXPECT_EQ(dm.MediaType, 0);
  EXPECT_EQ(dm.DriveKindName, "Unknown");
  EXPECT_EQ(dm.VolumeLabel, "PKBACK# 003");
  EXPECT_EQ(dm.VolumeInfo.VolumeLabel, "PKBACK# 003");
  EXPECT_EQ(dm.SpanVolumeNumber, 3);
  EXPECT_EQ(dm.SerialNumber, 0x12AB34CDu);
  EXPECT_EQ(dm.SerialText, "12AB34CD");
  EXPECT_EQ(dm.TotalSpace, 1440000);
  // The ten bytes of old.txt are the only space in use.
  EXPECT_EQ(dm.FreeSpace, 1440000 - 10);
  // The write-protection test made and deleted its file.
  auto list = platform::ListDirectory(drive);
  // Exactly one entry remains, so the probe file written for the write-protection test was deleted
  // again.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "old.txt");
}

TEST(DiskRequest, LabelThatIsOnlyThePrefixStillGivesAUsableDisk) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "PKBACK# ", 1);
  TDiskManager dm;
  Owner owner;
  EXPECT_TRUE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, nullptr, owner.report, owner.raise));
  // The label carries no number, so SpanVolumeNumber is 0, yet the request still succeeds.
  EXPECT_EQ(dm.SpanVolumeNumber, 0);
}

TEST(DiskRequest, NotReadyWithoutHandlerIsNotAccessible) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "", 1);
  a.EjectDisk();
  TDiskManager dm;
  Owner owner;
  // With no handler for an empty drive the request fails at once and reports exactly one error,
  // naming the drive.
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, nullptr, owner.report, owner.raise));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, 25170);
  EXPECT_EQ(owner.reports[0].file, drive);
  EXPECT_EQ(owner.reports[0].extended, std::strerror(ENOMEDIUM));  // the reason, not a bare "0"
  EXPECT_EQ(owner.reports[0].volume, "0");
}

TEST(DiskRequest, NotReadyHandlerInsertsADiskOrGivesUp) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "PKBACK# 001", 1);
  a.EjectDisk();
  TDiskManager dm;
  Owner owner;
  int calls = 0;
  TObject* sender = nullptr;
  // The disk swap happens inside the handler: the second try finds disk 2.
  TOnDiskError insert = [&](TObject* s, bool& abort) {
    // The first call leaves the drive empty, so the request must call again; only the second call
    // inserts the disk.
    sender = s;
    if (++calls == 2) a.InsertDisk(dir.path() + "/disk2", "PKBACK# 002", 0xD2);
    abort = false;
  };
  ASSERT_TRUE(dm.CheckDiskOfPath(drive + "/a.zip", insert, nullptr, owner.report, owner.raise));
  EXPECT_EQ(calls, 2);
  // The handler receives the disk manager itself as its sender.
  EXPECT_EQ(sender, &dm);
  EXPECT_TRUE(owner.reports.empty());
  // The figures come from the disk inserted by the handler, not from the disk the drive was made
  // with.
  EXPECT_EQ(dm.SpanVolumeNumber, 2);
  EXPECT_EQ(dm.SerialNumber, 0xD2u);

  a.EjectDisk();
  calls = 0;
  TOnDiskError refuse = [&](TObject*, bool&) { ++calls; };  // Abort stays True
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", refuse, nullptr, owner.report, owner.raise));
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(owner.reports.size(), 1u);
  // A declining handler ends the request with this code instead of the not-ready code reported
  // without a handler.
  EXPECT_EQ(owner.reports[0].code, 25443);
  EXPECT_EQ(owner.reports[0].file, drive);
}

TEST(DiskRequest, WriteProtectedDiskIsReportedOrReplacedByTheHandler) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "DATA", 1);
  a.SetWriteProtected(true);
  TDiskManager dm;
  Owner owner;
  // Without a write-protection handler the protected disk gives one report with its own code.
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, nullptr, owner.report, owner.raise));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, 25171);

  owner.reports.clear();
  // The handler leaves abort untouched, so the request gives up with the same code as a declined
  // not-ready handler.
  TOnDiskError giveUp = [](TObject*, bool&) {};
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, giveUp, owner.report, owner.raise));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, 25443);

  owner.reports.clear();
  int calls = 0;
  // Lifting the protection inside the handler lets the second test pass, so the request succeeds
  // after one call.
  TOnDiskError unprotect = [&](TObject*, bool& abort) {
    ++calls;
    a.SetWriteProtected(false);
    abort = false;
  };
  EXPECT_TRUE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, unprotect, owner.report, owner.raise));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(owner.reports.empty());
}

TEST(DiskRequest, HandlerExceptionEndsTheRequestWithoutAReport) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "", 1);
  a.EjectDisk();
  TDiskManager dm;
  Owner owner;
  // The exception is caught inside the request: it returns false and neither reports nor raises.
  TOnDiskError thrower = [](TObject*, bool&) { throw std::runtime_error("handler failed"); };
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", thrower, nullptr, owner.report, owner.raise));
  EXPECT_TRUE(owner.reports.empty());
}

// A disk taken out between the write-protection test and the volume query: the Retry/Cancel
// box. The drive is named with two leading slashes, an ordinary path here: it gets the ready
// and write-protection tests like any other.
TEST(DiskRequest, DiskTakenOutBeforeTheVolumeQueryAsksRetryOrCancel) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "DATA", 1);
  a.SetWriteProtected(true);
  // Answers are given to the boxes in the order they appear: Retry first, then Cancel.
  platform::ScriptedAnswerer answers;
  answers.Answer(platform::IDRETRY);
  answers.Answer(platform::IDCANCEL);
  TDiskManager dm;
  Owner owner;
  int handlerCalls = 0;
  // Ejecting after the write-protection test leaves no disk for the volume query that follows.
  TOnDiskError takeOut = [&](TObject*, bool& abort) {
    ++handlerCalls;
    a.EjectDisk();
    abort = false;
  };
  EXPECT_FALSE(dm.CheckDiskOfPath("/" + drive + "/dir/a.zip", nullptr, takeOut, owner.report, owner.raise));
  EXPECT_EQ(handlerCalls, 1);
  ASSERT_EQ(answers.Boxes().size(), 2u);  // Retry tried again, Cancel ended it
  const auto& box = answers.Boxes()[0];
  EXPECT_EQ(box.flags, 21u);
  // The box text starts with the drive root and its separator, without the doubled leading slash,
  // then the reason after a blank line.
  EXPECT_EQ(box.text.rfind(drive + "/is not accessible\r\n\r\n", 0), 0u) << box.text;
  // Something must follow the blank line, the reason for the failure.
  EXPECT_GT(box.text.size(), (drive + "/is not accessible\r\n\r\n").size());
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, 25170);
  EXPECT_EQ(owner.reports[0].file, drive);
}

// The box is the engine's own: it carries the title the program gave itself, and the
// program's name only while it has none.
TEST(DiskRequest, RetryBoxIsCaptionedWithTheApplicationTitle) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "DATA", 1);
  platform::ScriptedAnswerer answers;
  TDiskManager dm;
  Owner owner;
  TOnDiskError takeOut = [&](TObject*, bool& abort) {
    a.EjectDisk();
    abort = false;
  };
  // A non-ASCII title checks that the caption is passed on unchanged.
  platform::SetApplicationTitle("Планировщик задач");
  a.SetWriteProtected(true);
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, takeOut, owner.report, owner.raise));
  // An empty title makes the next box fall back to the program's name.
  platform::SetApplicationTitle("");
  // A disk goes back into the drive so that the second request also reaches the handler and its
  // box.
  a.ReinsertDisk(dir.path() + "/driveA.disk", true);
  EXPECT_FALSE(dm.CheckDiskOfPath(drive + "/a.zip", nullptr, takeOut, owner.report, owner.raise));
  ASSERT_EQ(answers.Boxes().size(), 2u);
  EXPECT_EQ(answers.Boxes()[0].caption, "Планировщик задач");
  // program_invocation_short_name is the glibc name of the running program without its folder.
  EXPECT_EQ(answers.Boxes()[1].caption, program_invocation_short_name);
}

TEST(DiskRequest, EmptyDriveIsNotAccessible) {
  TDiskManager dm;
  Owner owner;
  // RequestDisk with no drive at all fails with the same code as a drive that is not ready.
  EXPECT_FALSE(dm.RequestDisk("", nullptr, nullptr, owner.report, owner.raise));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].code, 25170);
  EXPECT_EQ(dm.GetDriveKind(""), platform::kDriveNoRootDir);
  EXPECT_FALSE(dm.ReadVolumeInfo(""));
}

TEST(VolumeLabel, SetOnASimulatedDiskIsReadBack) {
  TempDir dir;
  const std::string drive = dir.path() + "/driveA";
  platform::SimulatedDrive a(drive, 100000, "", 1);
  // The label is set through a path on the volume, not the volume root itself.
  ASSERT_TRUE(SetVolumeLabel(drive + "/archive.zip", "PKBACK# 004"));
  TDiskManager dm;
  Owner owner;
  ASSERT_TRUE(dm.CheckDiskOfPath(drive + "/archive.zip", nullptr, nullptr, owner.report, owner.raise));
  // The number read back comes from the label set above: "004" gives 4.
  EXPECT_EQ(dm.SpanVolumeNumber, 4);
  EXPECT_FALSE(SetVolumeLabel(TARVELO_BINARY_DIR, "PKBACK# 001"));  // a fixed volume is left alone
}

TEST(FileTime, LastWriteAndLastAccessInLocalDosTime) {
  TempDir dir;
  const std::string file = dir.path() + "/f";
  std::ofstream(file) << "x";
  struct tm tm {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 7 June 2021, 10:20:30.
  tm.tm_year = 121; tm.tm_mon = 5; tm.tm_mday = 7; tm.tm_hour = 10; tm.tm_min = 20; tm.tm_sec = 30;
  // A tm_isdst of -1 lets mktime decide whether daylight saving applies, so the local time stays
  // 10:20:30.
  tm.tm_isdst = -1;
  time_t written = mktime(&tm);
  time_t accessed = written + 86400 * 3;
  // utimensat takes the access time first and the modification time second.
  struct timespec times[2] = {{accessed, 0}, {written, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  int fd = platform::OpenFile(file, 0);
  ASSERT_GE(fd, 0);
  // The second argument selects the time: 1 the last write, 0 the creation time, 2 the last
  // access, as the checks below show.
  uint32_t w = FileTimeToDosTime(fd, 1);
  // The date word is (year - 1980) << 9 | month << 5 | day: 2021 gives 41, June 6, day 7.
  EXPECT_EQ(w >> 16, static_cast<uint32_t>((41 << 9) | (6 << 5) | 7));
  // The time word holds seconds in two-second steps, so 30 seconds are stored as 15 beside hour 10
  // and minute 20.
  EXPECT_EQ(w & 0xFFFF, static_cast<uint32_t>((10 << 11) | (20 << 5) | 15));
  EXPECT_EQ(FileTimeToDosTime(fd, 0), w);  // no creation time: the last write stands in
  // The access time is three days later, so only the day changes, to 10.
  EXPECT_EQ(FileTimeToDosTime(fd, 2) >> 16, static_cast<uint32_t>((41 << 9) | (6 << 5) | 10));
  platform::CloseFile(fd);
  // An invalid descriptor gives 0 instead of a time.
  EXPECT_EQ(FileTimeToDosTime(-1, 1), 0u);
}

}  // namespace
