// The executor's tick meets the manager's run by hand of the same task, in another process, on
// the same archive: the tick waits for the manager's run to put its archive in place, then adds
// to it, so that the archive holds the files of both runs and both logs tell the truth.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "executor/Dorvexal.h"
#include "executor_fixture.h"
#include "manager/ArchiveName.h"
#include "manager/TaskArchive.h"
#include "platform/hooks.h"
#include "tests/archive/writer_fixture.h"

namespace {

using namespace executor_test;

struct Meeting {
  const char* what;
  const char* copyType;     // the task's
  const char* archiveName;  // the task's
  const char* archive;      // the file both runs write
};

void PrintTo(const Meeting& row, std::ostream* os) { *os << row.what; }

class TickMeetsManager : public InstallFolder, public ::testing::WithParamInterface<Meeting> {};

TEST_P(TickMeetsManager, TheTickWaitsForTheManagersRun) {
  const Meeting& row = GetParam();
  TTask task;
  task.Source = MakeSource("data");
  task.Backup = MakeBackup("backup");
  task.CopyType = row.copyType;
  task.Archive = row.archiveName;
  WriteStore({task});
  const std::string archive = task.Backup + "/" + row.archive;
  // The manager's run has a file of its own that the tick's run no longer finds.
  const std::string byHand = MakeSource("by-hand");
  std::ofstream(byHand + "/manual.txt") << "by hand\n";
  std::filesystem::remove(byHand + "/a.txt");

  const pid_t manager = ::fork();
  if (manager == 0) {
    platform::SetMessagePump({});
    TZip zip;
    SetTaskZipProperties(zip);
    bool slowed = false;
    zip.OnProgress = [&](TObject*, uint8_t, uint8_t) {
      if (!slowed) std::this_thread::sleep_for(std::chrono::milliseconds(800));
      slowed = true;
    };
    const std::string mark = std::string(row.copyType) == "new" ? std::string() : TaskArchiveMark(task.Name, task.Source);
    ::_exit(CompressTaskArchive(zip, byHand, archive, false, "Kalvenor", mark).Succeeded ? 0 : 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SetClock(2026, 12, 8, 9, 5, 30);
  TForm1 form;
  form.Timer1Timer();
  int status = 0;
  ::waitpid(manager, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.what;

  std::set<std::string> names;
  for (const auto& e : writerfixture::EntriesOf(archive)) names.insert(e.name);
  std::set<std::string> expected{"a.txt", "b.txt", "sub/c.txt"};
  if (std::string(row.copyType) != "new") expected.insert("manual.txt");
  EXPECT_EQ(names, expected) << row.what;
  EXPECT_EQ(form.Trayloom1->IconIndex(), 0) << row.what;
  EXPECT_NE(ReadText(Home + "/" + task.LogFile).find("успешно завершено"), std::string::npos) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TickMeetsManager,
    ::testing::Values(Meeting{"an adding task's archive of the minute", "add", "Дата+Время.zip", "08_12_2026-09_05.zip"},
                      Meeting{"a replacing task's fixed archive", "new", "Backup.zip", "Backup.zip"}));

}  // namespace
