// The task log: the header, every entry kind line by line in CP1251 with CR LF, the LogFlag
// that must be exactly "1", and a log that is missing when an entry comes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "manager/TaskLog.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/gui/datetime.h"
#include "tests/support/QtTestSupport.h"
#include "tests/support/SpecialFile.h"

namespace {

class TaskLog : public testsupport::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The clock is fixed, so every timestamp in the expected lines is the one this lambda returns;
    // the lines write the hour without a leading zero, as "9:05:33".
    platform::SetClockForTesting([] { return platform::EncodeDateTime(2026, 12, 8, 9, 5, 33); });
    table_(TaskName, 1) = "Документы";
    table_(SourceDir, 1) = "/home/u/Документы";
    table_(BackupDir, 1) = "/backup/Документы";
    // The test NothingIsTouchedUnlessLogFlagIsExactlyOne shows that only this exact value turns
    // the log on for task 1.
    table_(LogFlag, 1) = "1";
    table_(LogFile, 1) = "Документы.log";
  }
  void TearDown() override {
    platform::SetClockForTesting(nullptr);
    TempHomeTest::TearDown();
  }
  // The log file is sought in home_, named by the LogFile field set in SetUp.
  std::string LogPath() const { return home_ + "/Документы.log"; }
  // The expected bytes: each line in CP1251 followed by CR LF.
  static std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    // value() is taken unchecked, so every expected line must be one that Utf8ToCp1251 can
    // convert.
    for (const auto& l : lines) out += platform::Utf8ToCp1251(l).value() + "\r\n";
    return out;
  }
  static std::string Header() {
    // The header is four lines; its timestamp comes from the fixed clock.
    return Lines({"*****", "Файл отчётов программы Tarvelo ver. 1.0", " Создан: 08.12.2026 9:05:33", "*****"});
  }

  TTaskTable table_;
};

TEST_F(TaskLog, HeaderCreatesOrEmptiesTheLog) {
  // The header call takes the flag and the log name as arguments rather than reading them from
  // table_.
  WriteTaskLogHeader("1", "Документы.log");
  const std::string header = ReadBytes(LogPath());
  EXPECT_EQ(header, Header());
  EXPECT_EQ(header.substr(0, 7), "*****\r\n");
  // Five asterisks plus CR LF make 7 bytes, so index 7 is the first byte of the second line; a
  // single byte checked here shows the line was converted to CP1251.
  EXPECT_EQ(static_cast<unsigned char>(header[7]), 0xD4u);  // 'Ф' in CP1251

  WriteArchiveDeletionEntry(table_, 1, "/backup/Документы/a.zip");
  // The deletion entry is gone afterwards: the header call truncates the log rather than appending
  // to it.
  WriteTaskLogHeader("1", "Документы.log");  // the log view's "Очистить"
  EXPECT_EQ(ReadBytes(LogPath()), Header());
}

TEST_F(TaskLog, BackupEntriesOnDemandAndAutomatic) {
  WriteTaskLogHeader("1", "Документы.log");
  WriteBackupStartEntry(table_, 1, TBackupRun::OnDemand, "08_12_2026-09_05.zip");
  WriteBackupEndEntry(table_, 1, TBackupRun::OnDemand, 0, false);
  // Each block opens with "->" and closes with a line of 14 spaces; the start line and the failure
  // line both keep a trailing space.
  const std::string onDemand = Lines({"->", "Резервное копирование по требованию", "08.12.2026 9:05:33 Запуск задачи ",
                                      "Каталог данных: /home/u/Документы",
                                      "Каталог резервной копии: /backup/Документы", "Имя файла: 08_12_2026-09_05.zip",
                                      "08.12.2026 9:05:33 Старт копирования",
                                      "Невозможно произвести копирование файлов из-за внутренней ошибки! ",
                                      "08.12.2026 9:05:33 Завершение задачи", std::string(14, ' ')});
  EXPECT_EQ(ReadBytes(LogPath()), Header() + onDemand);

  // The header empties the log again, so the automatic runs are compared without the on-demand
  // block.
  WriteTaskLogHeader("1", "Документы.log");
  WriteBackupStartEntry(table_, 1, TBackupRun::Automatic, "docs.zip");
  WriteBackupEndEntry(table_, 1, TBackupRun::Automatic, 0, false);
  WriteBackupStartEntry(table_, 1, TBackupRun::Automatic, "docs.zip");
  // A count of 12 with success true gives the success line, which names the count; a count of 0
  // with false gives the failure line.
  WriteBackupEndEntry(table_, 1, TBackupRun::Automatic, 12, true);
  const std::string start = Lines({"->", "Автоматическое резервное копирование", "08.12.2026 9:05:33 Запуск задачи ",
                                   "Каталог данных: /home/u/Документы", "Каталог резервной копии: /backup/Документы",
                                   "Имя файла: docs.zip", "08.12.2026 9:05:33 Старт копирования"});
  const std::string failed = Lines({"Невозможно произвести копирование файлов из-за внутренней ошибки! ",
                                    "08.12.2026 9:05:33 Завершение задачи", std::string(14, ' ')});
  const std::string succeeded = Lines({"Резервное копирование успешно завершено, скопировано: 12 файлов",
                                       "08.12.2026 9:05:33 Завершение задачи", std::string(14, ' ')});
  EXPECT_EQ(ReadBytes(LogPath()), Header() + start + failed + start + succeeded);
}

TEST_F(TaskLog, RestoreAndDeletionEntries) {
  WriteTaskLogHeader("1", "Документы.log");
  WriteRestoreStartEntry(table_, 1, "/backup/Документы/a.zip");
  WriteRestoreEndEntry(table_, 1, 3, true);
  WriteArchiveDeletionEntry(table_, 1, "/backup/Документы/a.zip");
  WriteMassDeletionEntry(table_, 1, {"01_12_2026-10_00.zip", "02_12_2026-10_00.zip", "03_12_2026-10_00.zip"});
  // A restore block names the archive in full and has no line for the backup folder.
  const std::string restore = Lines({"->", "Востановление по требованию", "08.12.2026 9:05:33 Запуск задачи ",
                                     "Каталог данных: /home/u/Документы",
                                     "Имя файла резервной копии: /backup/Документы/a.zip",
                                     "08.12.2026 9:05:33 Старт востановления",
                                     "Востановление успешно завершено, востановлено: 3 файлов",
                                     "08.12.2026 9:05:33 Завершение задачи", std::string(14, ' ')});
  const std::string deletion =
      Lines({"->", "08.12.2026 9:05:33 Удаление резервной копии", "Имя файла: /backup/Документы/a.zip"});
  // The mass deletion block lists the names in the order given, sets a line of three spaces before
  // the summary and after it, and counts 3 names.
  const std::string mass = Lines({"->", "08.12.2026 9:05:33 Массовое удаление резервных копий",
                                  "Каталог резервных копий: /backup/Документы", "Имена удалённых файлов:",
                                  "01_12_2026-10_00.zip", "02_12_2026-10_00.zip", "03_12_2026-10_00.zip", "   ",
                                  "Удаление завершено, удалено: 3 файлов", "   "});
  EXPECT_EQ(ReadBytes(LogPath()), Header() + restore + deletion + mass);
}

// A name in a log line is written so that it stays one line and reads back one way: a control
// character (a newline splits the entry) and a character code page 1251 cannot hold become an
// escape of fixed width, \u for the 16-bit range and \U beyond it, so that a digit after it is
// never taken for part of it; a byte that is not UTF-8 becomes \x.
TEST_F(TaskLog, NamesInLinesStayOneLineAndReadBackOneWay) {
  // Each row pairs a raw name with what LogSafeText makes of it. The emoji before "0" takes the
  // eight-digit \U form, so the "0" stays outside the escape. The lone byte 0xFF is no UTF-8 and
  // becomes \xFF. Cyrillic passes unchanged because CP1251 holds it.
  const std::pair<std::string, std::string> rows[] = {
      {"smile\xF0\x9F\x98\x80" "0.txt", "smile\\U0001F6000.txt"},
      {"two\nlines.txt", "two\\u000Alines.txt"},
      {"cr\rlf.txt", "cr\\u000Dlf.txt"},
      {"tab\tbed", "tab\\u0009bed"},
      {"del\x7F", "del\\u007F"},
      {"\xE4\xB8\xAD" "0.txt", "\\u4E2D0.txt"},
      {"latin\xFF.txt", "latin\\xFF.txt"},
      {"Отчёт.txt", "Отчёт.txt"},
  };
  WriteTaskLogHeader("1", "Документы.log");
  std::vector<std::string> failures, notStored;
  std::vector<std::string> restore;
  for (const auto& [name, logged] : rows) {
    // The name is checked directly here and again through the failure lines of both end entries
    // below.
    EXPECT_EQ(LogSafeText(name), logged) << logged;
    failures.push_back("Error opening file: /src/" + name);
    notStored.push_back("Not stored, holds no file data: /src/" + name + " (socket)");
  }
  // The backup end entry gets both lists; the restore end entry takes only the failures, so it
  // writes no "Not stored" lines.
  WriteBackupEndEntry(table_, 1, TBackupRun::Automatic, 0, false, failures, notStored);
  WriteRestoreEndEntry(table_, 1, 0, false, failures);
  std::string backupLines = Lines({"Невозможно произвести копирование файлов из-за внутренней ошибки! "});
  std::string restoreLines = Lines({"Невозможно произвести востановление файлов из-за внутренней ошибки! "});
  for (const auto& [name, logged] : rows) {
    backupLines += Lines({"Error opening file: /src/" + logged});
    restoreLines += Lines({"Error opening file: /src/" + logged});
  }
  // In the backup block all not-stored lines follow all failure lines, after the result line,
  // rather than being interleaved with them.
  for (const auto& [name, logged] : rows) backupLines += Lines({"Not stored, holds no file data: /src/" + logged + " (socket)"});
  const std::string end = Lines({"08.12.2026 9:05:33 Завершение задачи", std::string(14, ' ')});
  EXPECT_EQ(ReadBytes(LogPath()), Header() + backupLines + end + restoreLines + end);
}

TEST_F(TaskLog, NothingIsTouchedUnlessLogFlagIsExactlyOne) {
  // None of these flags equals "1" exactly ("1 " has a trailing space), so no call may create the
  // log, not even the header.
  for (const char* flag : {"0", "", "1 ", "yes"}) {
    table_(LogFlag, 1) = flag;
    WriteTaskLogHeader(flag, "Документы.log");
    WriteBackupStartEntry(table_, 1, TBackupRun::OnDemand, "a.zip");
    WriteBackupEndEntry(table_, 1, TBackupRun::Automatic, 0, false);
    WriteRestoreStartEntry(table_, 1, "/b/a.zip");
    WriteRestoreEndEntry(table_, 1, 1, true);
    WriteArchiveDeletionEntry(table_, 1, "/b/a.zip");
    WriteMassDeletionEntry(table_, 1, {"a.zip"});
  }
  EXPECT_TRUE(std::filesystem::is_empty(home_)) << "a task without a log must not create files";
}

TEST_F(TaskLog, AMissingLogIsCreatedWithItsHeaderSoTheEntryIsKept) {
  // No header was written beforehand; the entry call writes the header first and then the entry.
  WriteArchiveDeletionEntry(table_, 1, "/b/a.zip");
  EXPECT_EQ(ReadBytes(LogPath()),
            Header() + Lines({"->", "08.12.2026 9:05:33 Удаление резервной копии", "Имя файла: /b/a.zip"}));
}

TEST_F(TaskLog, LogNamesOutsideTheInstallationFolderAndUnstorableLinesAreRefused) {
  // A name climbing out of the folder is refused both when it comes from the table and when an
  // absolute path is passed to the header call.
  table_(LogFile, 1) = "../escape.log";
  EXPECT_THROW(WriteArchiveDeletionEntry(table_, 1, "/b/a.zip"), EInOutError);
  EXPECT_THROW(WriteTaskLogHeader("1", "/tmp/x.log"), EInOutError);
  EXPECT_FALSE(IsPlainLogFileName(".."));
  EXPECT_TRUE(IsPlainLogFileName("Документы.log"));

  table_(LogFile, 1) = "Документы.log";
  WriteTaskLogHeader("1", "Документы.log");
  // A name with characters outside CP1251 refuses the whole block. The valid name "ok.zip" comes
  // first, so a block written line by line would leave it behind.
  EXPECT_THROW(WriteMassDeletionEntry(table_, 1, {"ok.zip", "日本.zip"}), EInOutError);
  EXPECT_EQ(ReadBytes(LogPath()), Header()) << "no part of a refused block may be written";
}

// Guards both programs against what stands in a log's place besides a file: a named pipe held
// the writer (and the log view's reader) in open() for good. Every way a log is opened refuses
// whatever is no regular file, at once, naming it; nothing is written into it or put in its place.
TEST_F(TaskLog, NoLogIsOpenedThatIsNoRegularFile) {
  using testsupport::TSpecialKind;
  // The description of each operation goes into SCOPED_TRACE, so a failure names which call met
  // which kind of file.
  struct Operation {
    const char* what;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"an entry", [&] { WriteBackupStartEntry(table_, 1, TBackupRun::OnDemand, "Backup.zip"); }},
      {"the check before an archive's deletion", [&] { CheckTaskLogWritable(table_, 1); }},
      {"the header (the log view's \"Очистить\")", [&] { WriteTaskLogHeader("1", "Документы.log"); }},
      {"the log view's reading", [&] { ReadLogBytes(LogPath()); }},
  };
  // There are four kinds and four operations, giving 16 cases; each one gets its own special file
  // at LogPath.
  for (const TSpecialKind kind :
       {TSpecialKind::Pipe, TSpecialKind::PipeWithReader, TSpecialKind::Socket, TSpecialKind::NullDevice}) {
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(operation.what) + " on a " + testsupport::SpecialKindName(kind) +
                   (kind == TSpecialKind::PipeWithReader ? " with a reader" : ""));
      // The special file is made inside the inner loop, so every operation meets a fresh one and
      // the file goes away at the end of each iteration.
      testsupport::TSpecialFile file(LogPath(), kind);
      try {
        operation.run();
        // This line is reached only if the operation returned without throwing.
        ADD_FAILURE() << "no error";
      } catch (const EInOutError& e) {
        // The message must name the kind of file and the full log path.
        EXPECT_EQ(std::string(e.what()),
                  "Not a regular file (" + testsupport::SpecialKindName(kind) + "): " + LogPath());
      }
      EXPECT_FALSE(file.Freed()) << "the log was waited for in open()";
      // After the refusal, nothing may have been sent into the special file, and it must still be
      // the same file rather than one put in its place.
      EXPECT_EQ(file.Received(), "");
      EXPECT_TRUE(file.Unchanged());
    }
  }
}

}  // namespace
