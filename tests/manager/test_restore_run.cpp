// The restore run on its own, as the restore form drives it: which entries may take the place of
// the user's files, the ledger that decides success, and where the staged files stand. Each
// test is one class of fault; its rows vary the archive, the damage and the folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "manager/RestoreRun.h"
#include "manager/TaskArchive.h"
#include "platform/files.h"
#include "tests/archive/unzip_fixture.h"

namespace {

namespace fs = std::filesystem;
using unzipfixture::Build;
using unzipfixture::RawEntry;
using unzipfixture::Stored;

using TFiles = std::map<std::string, std::string>;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  unzipfixture::Put(path, bytes);
}

// Every regular file below folder by its relative path; the staging folders show as what they are.
TFiles Files(const std::string& folder) {
  TFiles files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = unzipfixture::Slurp(it->path());
  return files;
}

std::vector<std::string> StagingLeft(const std::string& folder) {
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind(kRestoreStagingPrefix, 0) == 0) left.push_back(e.path().string());
  return left;
}

// An entry as a Unix host stores it, with its permission bits.
RawEntry WithMode(RawEntry e, uint32_t mode) {
  e.madeBy = (3 << 8) | 20;
  e.attributes = (0100000u | mode) << 16;
  return e;
}

// An entry enciphered with a password the run does not have.
RawEntry Enciphered(const std::string& name, const std::string& s) {
  RawEntry e = Stored(name, s);
  e.flags = 1;
  std::vector<uint8_t> data(12, 0x5A);
  data.insert(data.end(), s.begin(), s.end());
  e.data = data;
  return e;
}

// An entry whose data no longer matches its CRC.
RawEntry Damaged(const std::string& name, const std::string& s) {
  RawEntry e = Stored(name, s);
  e.data[0] ^= 0x20;
  return e;
}

std::string Bytes(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

class RestoreRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.Path();
    target_ = root_ + "/Документы";
    fs::create_directories(target_);
    unzip_.SetCpuType(cptAuto);
    unzip_.SetCreateStoredDirs(true);
    unzip_.SetPasswordAttempts(0);
  }

  // Restores an archive of bytes into the target with the user's files in place beforehand.
  bool Restore(const std::string& bytes, const TFiles& user = {}) {
    for (const auto& [name, content] : user) WriteFile(target_ + "/" + name, content);
    const std::string archive = root_ + "/backup" + std::to_string(++archives_) + ".zip";
    unzipfixture::Put(archive, bytes);
    errors_.Clear();
    run_ = std::make_unique<TRestoreRun>(unzip_, errors_);
    return run_->Run(archive, target_);
  }
  std::string Errors() const {
    std::string text;
    for (const std::string& l : errors_.Lines()) text += l + "\n";
    return text;
  }

  unzipfixture::Folder folder_;
  std::string root_, target_;
  int archives_ = 0;
  TUnZip unzip_;
  TEngineErrors errors_;
  std::unique_ptr<TRestoreRun> run_;
};

// What a damaged archive salvages never replaces a file the user has: its entries come back only
// where nothing stands, and each user's file kept for this reason is named. An intact archive
// restores over the user's files.
TEST_F(RestoreRun, WhatADamagedArchiveSalvagesNeverReplacesTheUsersFile) {
  struct Row {
    const char* what;
    std::string bytes;
    TFiles user;
    TFiles after;  // the whole target afterwards
    std::optional<std::set<std::string>> kept;
    bool succeeds;
  };
  std::vector<Row> rows;
  {
    // Cut without its directory; one bit turned the local name f1.txt into f3.txt, whose own
    // member was lost in the cut.
    auto b = Build({Stored("f1.txt", "one"), Stored("f2.txt", "two")}, false);
    b[TLocalHeader::kSize + 1] ^= 0x02;
    rows.push_back({"a cut archive whose local name turned into a lost member's", Bytes(b),
                    {{"f3.txt", "the user's f3 of today"}},
                    {{"f3.txt", "the user's f3 of today"}, {"f2.txt", "two"}},
                    std::set<std::string>{target_ + "/f3.txt"}, false});
  }
  rows.push_back({"an archive cut before its directory",
                  Bytes(Build({Stored("report.txt", "backed up"), Stored("notes.txt", "notes")}, false)),
                  {{"report.txt", "the user's newer report"}},
                  {{"report.txt", "the user's newer report"}, {"notes.txt", "notes"}},
                  std::set<std::string>{target_ + "/report.txt"}, false});
  {
    // The backup's own directory is lost and its first header damaged: what is left to find is
    // the directory of the zip stored in it, whose old report is no file of this backup.
    const std::string inner = Bytes(Build({Stored("report.txt", "the OLD report")}));
    RawEntry first = Stored("report.txt", "the report as backed up");
    first.badLocalSignature = true;
    rows.push_back({"a stored zip's directory taken for the backup's",
                    Bytes(Build({first, Stored("docs/old.zip", inner)}, false)),
                    {{"report.txt", "the user's report"}, {"docs/old.zip", inner}},
                    {{"report.txt", "the user's report"}, {"docs/old.zip", inner}}, std::nullopt, false});
  }
  rows.push_back({"an intact archive",
                  Bytes(Build({Stored("report.txt", "backed up"), Stored("notes.txt", "notes")})),
                  {{"report.txt", "the user's newer report"}},
                  {{"report.txt", "backed up"}, {"notes.txt", "notes"}}, std::set<std::string>{}, true});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(target_);
    fs::create_directories(target_);
    const bool whole = Restore(row.bytes, row.user);
    EXPECT_EQ(whole, row.succeeds) << Errors();
    const TFiles after = Files(target_);
    for (const auto& [name, content] : row.user) {
      if (!row.succeeds) {
        EXPECT_EQ(after.at(name), content) << name << " of the user was replaced";
      }
    }
    if (row.kept) {
      EXPECT_EQ(std::set<std::string>(run_->Kept().begin(), run_->Kept().end()), *row.kept);
      EXPECT_EQ(after, row.after) << Errors();
    }
    EXPECT_EQ(run_->ArchiveDamaged(), !row.succeeds);
    EXPECT_TRUE(StagingLeft(target_).empty());
  }
}

// The run keeps one record per entry and says success only when each is in place: a staging tree
// deeper than the open-file limit, a folder entry where the user has a file, one file named
// twice.
TEST_F(RestoreRun, TheRunSucceedsOnlyWhenEveryEntryIsInPlace) {
  std::string deep;
  for (int i = 0; i < 1100; ++i) deep += "d/";
  RawEntry folderBit = Stored("empty.txt", "");
  folderBit.attributes = 0x10;
  struct Row {
    const char* what;
    std::string bytes;
    TFiles user;
    bool succeeds;
    int32_t restored;
    TFiles expected;  // files that must stand so afterwards
  };
  const std::vector<Row> rows = {
      {"1,100 nested folders under a limit of 1,024 open files",
       Bytes(Build({Stored(deep + "f.txt", "deep"), Stored("top.txt", "top")})), {}, true, 2,
       {{deep + "f.txt", "deep"}, {"top.txt", "top"}}},
      {"an empty file whose record gained the folder bit, where the user has the file",
       Bytes(Build({folderBit, Stored("other.txt", "other")})), {{"empty.txt", "the user's content"}}, false, 1,
       {{"empty.txt", "the user's content"}, {"other.txt", "other"}}},
      {"one name twice in the directory, both whole",
       Bytes(Build({Stored("report.txt", "first"), Stored("report.txt", "second")})),
       {{"report.txt", "the user's report"}}, false, 0, {{"report.txt", "the user's report"}}},
  };
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(target_);
    fs::create_directories(target_);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const bool whole = Restore(row.bytes, row.user);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(whole, row.succeeds) << Errors();
    EXPECT_EQ(run_->Restored(), row.restored) << Errors();
    EXPECT_EQ(whole, errors_.Empty()) << "a failure is said, a success has nothing to say";
    const TFiles after = Files(target_);
    for (const auto& [name, content] : row.expected) {
      ASSERT_EQ(after.count(name), 1u) << name;
      EXPECT_EQ(after.at(name), content) << name;
    }
    for (const TRestoreRecord& r : run_->Ledger())
      if (!r.InPlace) {
        EXPECT_NE(Errors().find(r.Output), std::string::npos) << r.Output << " went unreported";
      }
    EXPECT_TRUE(StagingLeft(target_).empty());
  }
}

// Of the entries of one file, a failure of any at any stage leaves the file in doubt: the user's
// file stays, whatever the order and whatever the failure; where the user has none, no entry of
// it is left there (those made at their place go again).
TEST_F(RestoreRun, AnyFailureOfAnEntryPutsItsFileInDoubt) {
  struct Row {
    const char* what;
    std::vector<RawEntry> entries;
  };
  const std::vector<Row> rows = {
      {"an earlier entry enciphered, a later one whole",
       {Enciphered("report.txt", "secret"), Stored("report.txt", "a whole copy")}},
      {"an earlier entry damaged, a later one whole",
       {Damaged("report.txt", "damaged copy"), Stored("report.txt", "a whole copy")}},
      {"an earlier entry whole, a later one enciphered",
       {Stored("report.txt", "a whole copy"), Enciphered("report.txt", "secret")}},
      {"an earlier entry whole, a later one damaged",
       {Stored("report.txt", "a whole copy"), Damaged("report.txt", "damaged copy")}},
      {"an earlier entry in a folder damaged, a later one whole",
       {Damaged("docs/report.txt", "damaged copy"), Stored("docs/report.txt", "a whole copy")}},
  };
  for (const Row& row : rows) {
    for (const bool userHasIt : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (userHasIt ? ", over the user's file" : ", where nothing stands"));
      fs::remove_all(target_);
      fs::create_directories(target_ + "/docs");
      const std::string name = row.entries[0].name;
      const TFiles user = userHasIt ? TFiles{{name, "the user's report"}} : TFiles{};
      EXPECT_FALSE(Restore(Bytes(Build(row.entries)), user));
      EXPECT_EQ(Files(target_), user);
      EXPECT_NE(Errors().find(target_ + "/" + name), std::string::npos) << Errors();
      EXPECT_EQ(run_->Restored(), 0);
    }
  }
}

// Each restored file has its own permission bits from its first moment in the folder, the
// staging folders are closed to other users, and an entry without bits takes those of the file
// it replaces.
TEST_F(RestoreRun, RestoredFilesArePrivateFromTheirFirstMoment) {
  const uint32_t fresh = platform::NewFileMode();
  struct Row {
    const char* what;
    RawEntry entry;
    std::optional<uint32_t> userMode;  // of the user's file of that name
    uint32_t mode;                     // of the restored file
  };
  const std::vector<Row> rows = {
      {"an entry with its own bits 0600", WithMode(Stored("key", "new key"), 0600), std::nullopt, 0600},
      {"an entry with bits 0640 over a file of 0600", WithMode(Stored("key", "new key"), 0640), 0600, 0640},
      {"an entry without bits over a key of 0600", Stored("key", "new key"), 0600, 0600},
      {"an entry without bits over a script of 0755", Stored("script.sh", "#!/bin/sh\n"), 0755, 0755},
      {"an entry without bits where nothing stands", Stored("new.txt", "new"), std::nullopt, fresh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(target_);
    fs::create_directories(target_);
    const std::string path = target_ + "/" + row.entry.name;
    if (row.userMode) {
      WriteFile(path, "the user's file");
      ASSERT_EQ(::chmod(path.c_str(), *row.userMode), 0);
    }
    // While the run goes on, every staging folder is 0700 and nothing of it stands in the
    // folder under its own name yet.
    std::vector<std::string> seen;
    unzip_.OnProgress = [&](TObject*, uint8_t, uint8_t) {
      for (const auto& e : fs::directory_iterator(target_)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kRestoreStagingPrefix, 0) != 0) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        seen.push_back(name);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << name;
      }
      if (!row.userMode) {
        EXPECT_FALSE(unzipfixture::Exists(path)) << "the file stood there before it was whole";
      }
    };
    EXPECT_TRUE(Restore(Bytes(Build({row.entry})))) << Errors();
    unzip_.OnProgress = nullptr;
    EXPECT_FALSE(seen.empty());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.mode);
    EXPECT_EQ(unzipfixture::Slurp(path), Bytes(row.entry.data));
  }
}

// A killed restore's staging folder goes with the next restore of its folder (one a live run
// holds stays), and no backup takes one in. A file whose path is near the system's limit is
// restored or reported with the reason.
TEST_F(RestoreRun, LeftoversOfAKilledRestoreGoAndNeverReachABackup) {
  const std::string killed = target_ + "/" + kRestoreStagingPrefix + "999999-1";
  const std::string live = target_ + "/" + kRestoreStagingPrefix + "999999-2";
  WriteFile(killed + "/папка/a.txt", "left by a killed run");
  WriteFile(live + "/b.txt", "of a run still going");
  {
    const platform::ProcessLock held(live + "/lock");
    EXPECT_TRUE(Restore(Bytes(Build({Stored("report.txt", "report")})))) << Errors();
    EXPECT_FALSE(unzipfixture::Exists(killed));
    EXPECT_TRUE(unzipfixture::Exists(live + "/b.txt"));
  }
  // Backed up now, the leftover of the live run stays out of the archive.
  WriteFile(target_ + "/папка/" + kRestoreStagingPrefix + "1-1/c.txt", "deeper leftover");
  const std::string archive = root_ + "/backup.zip";
  TZip zip;
  SetTaskZipProperties(zip);
  const TTaskRunResult backup = CompressTaskArchive(zip, target_, archive, true, "test");
  EXPECT_TRUE(backup.Succeeded);
  const std::string check = root_ + "/check";
  unzipfixture::Reader reader(archive, check);
  reader.unzip.Extract();
  EXPECT_EQ(Files(check), (TFiles{{"report.txt", "report"}}));

  // Paths near the limit: each comes out, or the run says why it did not.
  fs::remove_all(live);
  std::string folder = target_;
  while (folder.size() < PATH_MAX - 300) folder += "/" + std::string(200, 'p');
  for (const size_t length : {size_t{100}, size_t{250}}) {
    SCOPED_TRACE(length);
    const std::string below = folder.substr(target_.size() + 1) + "/" + std::string(length - 4, 'n') + ".txt";
    const bool whole = Restore(Bytes(Build({Stored(below, "far down")})));
    if (whole) {
      // Read in its folder: the whole path may be longer than a path the system takes.
      const int at = ::open(folder.c_str(), O_PATH | O_DIRECTORY);
      ASSERT_GE(at, 0);
      const int fd = ::openat(at, below.substr(below.rfind('/') + 1).c_str(), O_RDONLY);
      ::close(at);
      ASSERT_GE(fd, 0);
      char content[16] = {};
      EXPECT_EQ(::read(fd, content, sizeof content), 8);
      ::close(fd);
      EXPECT_STREQ(content, "far down");
    } else {
      EXPECT_NE(Errors().find("File name too long"), std::string::npos) << Errors();
    }
  }
  // A restore killed at any moment leaves nothing but whole files under their names, where
  // nothing stood (folders that stand, folders that do not, small and large files), and the next
  // restore of the folder ends whole.
  fs::remove_all(target_);
  TFiles tree;
  std::vector<RawEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = (i % 2 ? "stands/" : "new/") + std::to_string(i % 30) + "/f" + std::to_string(i) + ".txt";
    const std::string content = i % 500 == 7 ? std::string(100000, static_cast<char>('a' + i % 26))
                                             : "file " + std::to_string(i) + std::string(i % 300, 'x');
    tree[name] = content;
    entries.push_back(Stored(name, content));
  }
  const std::string bytes = Bytes(Build(entries));
  for (const int ms : {2, 4, 6, 9, 13, 18, 25, 35, 50, 70}) {
    SCOPED_TRACE("killed after " + std::to_string(ms) + " ms");
    fs::remove_all(target_);
    for (int f = 0; f < 30; ++f) fs::create_directories(target_ + "/stands/" + std::to_string(f));
    const std::string killedArchive = root_ + "/killed.zip";
    unzipfixture::Put(killedArchive, bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TUnZip unzip;
      unzip.SetPasswordAttempts(0);
      TEngineErrors errors;
      TRestoreRun run(unzip, errors);
      run.Run(killedArchive, target_);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const auto& [name, content] : Files(target_)) {
      if (name.rfind(kRestoreStagingPrefix, 0) == 0) continue;
      ASSERT_EQ(tree.count(name), 1u) << name;
      EXPECT_EQ(content, tree.at(name)) << name << " stands there, not whole";
    }
    EXPECT_TRUE(Restore(bytes)) << Errors();
    EXPECT_EQ(Files(target_), tree);
    EXPECT_TRUE(StagingLeft(target_).empty());
  }
}

// A sub-folder of the target on another file system (a mount point, a link to a folder of
// another file system) takes its files by a rename on that file system.
TEST_F(RestoreRun, FilesOnAnotherFileSystemBelowTheTargetAreRenamedIntoPlace) {
  const std::string mounted = target_ + "/mnt";
  const std::string elsewhere = root_ + "/elsewhere";
  fs::create_directories(mounted);
  fs::create_directories(elsewhere);
  if (::mount("tarvelo-test", mounted.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here (the test mounts one as root)";
  if (::mount("tarvelo-test", elsewhere.c_str(), "tmpfs", 0, "size=4m") != 0) {
    ::umount(mounted.c_str());
    GTEST_SKIP() << "no second tmpfs can be mounted here";
  }
  struct TUnmount {
    std::vector<std::string> Points;
    ~TUnmount() {
      for (const std::string& p : Points) ::umount2(p.c_str(), MNT_DETACH);
    }
  } unmount{{mounted, elsewhere}};
  fs::create_symlink(elsewhere, target_ + "/link");
  struct Row {
    const char* what;
    bool damaged;
  };
  for (const Row row : {Row{"an intact archive", false}, Row{"an archive cut before its directory", true}}) {
    SCOPED_TRACE(row.what);
    WriteFile(mounted + "/a.txt", "the user's a");
    std::error_code ec;
    fs::remove(mounted + "/sub/b.txt", ec);
    fs::remove(elsewhere + "/c.txt", ec);
    const auto bytes =
        Build({Stored("mnt/a.txt", "a"), Stored("mnt/sub/b.txt", "b"), Stored("link/c.txt", "c"), Stored("top.txt", "t")},
              !row.damaged);
    const bool whole = Restore(Bytes(bytes));
    EXPECT_EQ(whole, !row.damaged) << Errors();
    EXPECT_EQ(Errors().find("cross-device"), std::string::npos) << Errors();
    EXPECT_EQ(unzipfixture::Slurp(mounted + "/a.txt"), row.damaged ? "the user's a" : "a");
    EXPECT_EQ(unzipfixture::Slurp(mounted + "/sub/b.txt"), "b");
    EXPECT_EQ(unzipfixture::Slurp(elsewhere + "/c.txt"), "c");
    EXPECT_EQ(unzipfixture::Slurp(target_ + "/top.txt"), "t");
    EXPECT_TRUE(StagingLeft(target_).empty());
    EXPECT_TRUE(StagingLeft(elsewhere).empty());
  }
}

// A folder whose file system takes names without regard to letter case, and what undoes it: a
// tmpfs mounted with casefold (Linux 6.13 and later), an ext4 image made with the casefold
// feature on a loop device, or the test's own FUSE pass-through that looks every name up without
// regard to case; empty, with the reasons in why, where none can be had here.
class TCaseInsensitiveFolder {
 public:
  explicit TCaseInsensitiveFolder(const std::string& Root) : FPoint(Root + "/casefold") {
    fs::create_directories(FPoint);
    if (::mount("tarvelo-casefold", FPoint.c_str(), "tmpfs", 0, "casefold,size=4m") == 0) {
      FMounted = true;
      if (Fold()) return;
      Undo();
      FWhy = "a casefold tmpfs refused a case-insensitive folder; ";
    } else {
      FWhy = std::string("no casefold tmpfs (") + std::strerror(errno) + "); ";
    }
    const std::string image = Root + "/casefold.img";
    if (unzipfixture::Shell("truncate -s 8M '" + image + "' && mkfs.ext4 -q -O casefold '" + image + "'") == 0 &&
        unzipfixture::Shell("mount -o loop '" + image + "' '" + FPoint + "'") == 0) {
      FMounted = true;
      if (Fold()) return;
      Undo();
      FWhy += "an ext4 casefold image refused a case-insensitive folder; ";
    } else {
      FWhy += "no ext4 casefold image (mkfs.ext4 -O casefold, a loop device, root); ";
    }
#ifdef TARVELO_CASEFOLD_FS
    const std::string backing = Root + "/casefold-backing";
    fs::create_directories(backing);
    FServer = ::fork();
    if (FServer == 0) {
      ::execl(TARVELO_CASEFOLD_FS, TARVELO_CASEFOLD_FS, backing.c_str(), FPoint.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 100 && FServer > 0; ++i) {
      struct stat point {}, parent {};
      if (::stat(FPoint.c_str(), &point) == 0 && ::stat(Root.c_str(), &parent) == 0 && point.st_dev != parent.st_dev) {
        FMounted = true;
        FFolder = FPoint + "/target";
        fs::create_directories(FFolder);
        FWay = "the test's FUSE pass-through";
        return;
      }
      ::usleep(50000);
    }
    Undo();
    FWhy += "the test's FUSE pass-through did not mount (no /dev/fuse, or no right to mount)";
#else
    FWhy += "no FUSE to build the test's pass-through with";
#endif
  }
  ~TCaseInsensitiveFolder() { Undo(); }
  TCaseInsensitiveFolder(const TCaseInsensitiveFolder&) = delete;
  TCaseInsensitiveFolder& operator=(const TCaseInsensitiveFolder&) = delete;

  const std::string& Folder() const { return FFolder; }
  const std::string& Why() const { return FWhy; }
  const std::string& Way() const { return FWay; }

 private:
  // A folder of the casefold file system made case-insensitive.
  bool Fold() {
    const std::string folder = FPoint + "/target";
    fs::create_directories(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_CASEFOLD_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    if (set) FFolder = folder, FWay = "a casefold folder of the kernel";
    return set;
  }
  void Undo() {
    if (FMounted) ::umount2(FPoint.c_str(), MNT_DETACH);
    FMounted = false;
    if (FServer > 0) {
      int status = 0;
      ::kill(FServer, SIGTERM);
      ::waitpid(FServer, &status, 0);
    }
    FServer = -1;
  }

  std::string FPoint, FFolder, FWhy, FWay;
  bool FMounted = false;
  pid_t FServer = -1;
};

// On a file system that takes several names for one file (a vfat stick, a casefold folder), the
// entries of that file are in doubt: each is reported, the user's file stays, and no entry
// vanishes without a word.
TEST_F(RestoreRun, NamesTheTargetTakesForOneFileAreInDoubtAndReported) {
  const TCaseInsensitiveFolder casefold(root_);
  if (casefold.Folder().empty()) GTEST_SKIP() << casefold.Why();
  std::printf("case-insensitive folder: %s\n", casefold.Way().c_str());
  target_ = casefold.Folder();
  struct Row {
    const char* what;
    std::vector<std::string> names;
    TFiles user;
    bool succeeds;
    int32_t restored;
    std::set<std::string> reported;  // names below the target the errors name
    bool firstDamaged = false;
  };
  const std::vector<Row> rows = {
      {"three names of one file over the user's", {"Case.txt", "case.txt", "CASE.TXT"},
       {{"case.txt", "the user's"}}, false, 1, {"Case.txt", "case.txt", "CASE.TXT"}},
      {"three names of one file where nothing stands", {"Case.txt", "case.txt", "CASE.TXT"}, {}, false, 1,
       {"Case.txt", "case.txt", "CASE.TXT"}},
      {"a damaged entry, then another name of its file, where nothing stands", {"Case.txt", "case.txt"}, {}, false,
       1, {"Case.txt", "case.txt"}, true},
      {"two folders of one name", {"Dir/f.txt", "dir/g.txt"}, {}, true, 3, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& e : fs::directory_iterator(target_)) fs::remove_all(e.path());
    std::vector<RawEntry> entries;
    for (const std::string& n : row.names) entries.push_back(Stored(n, "entry " + n));
    if (row.firstDamaged) entries[0] = Damaged(row.names[0], "entry " + row.names[0]);
    entries.push_back(Stored("other.txt", "other"));
    EXPECT_EQ(Restore(Bytes(Build(entries)), row.user), row.succeeds) << Errors();
    EXPECT_EQ(run_->Restored(), row.restored) << Errors();
    for (const auto& [name, content] : row.user) EXPECT_EQ(unzipfixture::Slurp(target_ + "/" + name), content);
    for (const std::string& n : row.reported)
      EXPECT_NE(Errors().find(target_ + "/" + n + " ("), std::string::npos) << n << "\n" << Errors();
    for (const std::string& n : row.names) {
      if (row.succeeds) {
        EXPECT_EQ(unzipfixture::Slurp(target_ + "/" + n), "entry " + n);
      } else if (row.user.empty()) {
        EXPECT_FALSE(unzipfixture::Exists(target_ + "/" + n)) << n << " came out, one of its file's entries in doubt";
      }
    }
    EXPECT_TRUE(StagingLeft(target_).empty());
  }
}

}  // namespace
