// Tasks that name their archives by date and time write into one backup folder and fall due in
// the same minute: no run adds to or replaces the entries of another task's archive. A task's
// later run in that minute writes into its own archive; where another task's archive (or one
// nobody marked) holds the minute's name, the run takes the next minute's name that is free, in
// the pattern that the mass deletion's masks match, and its log names the archive it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "executor/Dorvexal.h"
#include "executor_fixture.h"
#include "manager/ArchiveName.h"
#include "manager/TaskArchive.h"
#include "tests/archive/writer_fixture.h"

namespace {

using namespace executor_test;

struct SameMinute {
  const char* what;
  int tasks;  // tasks due at 9:05, each with its own source folder
  // Archives in the backup folder before the tick: name -> the task (1-based) whose mark it
  // carries, 0 for an archive nobody marked.
  std::map<std::string, int> before;
  // The archive each task's run writes into.
  std::vector<std::string> written;
};

void PrintTo(const SameMinute& row, std::ostream* os) { *os << row.what; }

class DatedArchives : public InstallFolder, public ::testing::WithParamInterface<SameMinute> {};

TEST_P(DatedArchives, NoTaskWritesIntoAnotherTasksArchive) {
  const SameMinute& row = GetParam();
  const std::string backup = MakeBackup("backup");
  std::vector<TTask> tasks;
  for (int t = 1; t <= row.tasks; ++t) {
    TTask task;
    task.Name = "Задача " + std::to_string(t);
    task.LogFile = "task" + std::to_string(t) + ".log";
    task.Source = MakeSource("data" + std::to_string(t));
    // One name in every source, with this task's own content.
    std::ofstream(task.Source + "/a.txt") << "task " << t << "\n";
    task.Backup = backup;
    tasks.push_back(task);
  }
  std::map<std::string, std::string> untouched;
  for (const auto& [name, owner] : row.before) {
    const std::string src = MakeSource("before-" + name);
    TZip zip;
    SetTaskZipProperties(zip);
    const std::string mark =
        owner == 0 ? std::string() : TaskArchiveMark(tasks[owner - 1].Name, tasks[owner - 1].Source);
    ASSERT_TRUE(CompressTaskArchive(zip, src, backup + "/" + name, false, "Kalvenor", mark).Succeeded);
    untouched[name] = ReadBytes(backup + "/" + name);
  }
  WriteStore(tasks);
  SetClock(2026, 12, 8, 9, 5, 30);
  TForm1 form;
  form.Timer1Timer();

  for (int t = 1; t <= row.tasks; ++t) {
    const std::string& name = row.written[static_cast<size_t>(t - 1)];
    const std::string archive = backup + "/" + name;
    EXPECT_TRUE(IsDateTimeArchiveName(name)) << row.what;
    ASSERT_TRUE(std::filesystem::exists(archive)) << row.what << ": " << name;
    // The task's own file, restored by the peers from its archive.
    EXPECT_EQ(writerfixture::Shell("unzip -p " + Quote(archive) + " a.txt | grep -qx 'task " + std::to_string(t) + "'"), 0)
        << row.what << ": task " << t;
    EXPECT_EQ(ArchiveMarkOf(archive), TaskArchiveMark(tasks[static_cast<size_t>(t - 1)].Name,
                                                      tasks[static_cast<size_t>(t - 1)].Source))
        << row.what;
    const std::string log = ReadText(Home + "/" + tasks[static_cast<size_t>(t - 1)].LogFile);
    EXPECT_NE(log.find("Имя файла: " + name + "\r\n"), std::string::npos) << row.what << "\n" << log;
    EXPECT_NE(log.find("успешно завершено"), std::string::npos) << row.what << "\n" << log;
  }
  // Another task's archive, and one nobody marked, stay byte for byte.
  for (const auto& [name, bytes] : untouched) {
    const bool ownersOwn = std::find(row.written.begin(), row.written.end(), name) != row.written.end();
    if (!ownersOwn) {
      EXPECT_EQ(ReadBytes(backup + "/" + name), bytes) << row.what << ": " << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DatedArchives,
    ::testing::Values(
        SameMinute{"two tasks due in one tick", 2, {}, {"08_12_2026-09_05.zip", "08_12_2026-09_06.zip"}},
        SameMinute{"a task's second run in its minute", 1, {{"08_12_2026-09_05.zip", 1}}, {"08_12_2026-09_05.zip"}},
        SameMinute{"the minute's archive is another task's",
                   2,
                   {{"08_12_2026-09_05.zip", 2}},
                   {"08_12_2026-09_06.zip", "08_12_2026-09_05.zip"}},
        SameMinute{"the minute's archive carries no mark", 1, {{"08_12_2026-09_05.zip", 0}}, {"08_12_2026-09_06.zip"}},
        SameMinute{"the next minute's archive is taken too",
                   1,
                   {{"08_12_2026-09_05.zip", 0}, {"08_12_2026-09_06.zip", 0}},
                   {"08_12_2026-09_07.zip"}}));

// The next minute's name runs on across hours, days, months and years.
TEST(DatedArchiveNames, TheNextMinutesNameKeepsThePattern) {
  const std::pair<const char*, const char*> rows[] = {
      {"08_12_2026-09_05.zip", "08_12_2026-09_06.zip"}, {"08_12_2026-09_59.zip", "08_12_2026-10_00.zip"},
      {"08_12_2026-23_59.zip", "09_12_2026-00_00.zip"}, {"28_02_2027-23_59.zip", "01_03_2027-00_00.zip"},
      {"29_02_2028-23_59.zip", "01_03_2028-00_00.zip"}, {"31_12_2026-23_59.zip", "01_01_2027-00_00.zip"},
      {"Backup.zip", "Backup.zip"}};
  for (const auto& [name, next] : rows) EXPECT_EQ(NextMinuteArchiveName(name), next) << name;
}

}  // namespace
