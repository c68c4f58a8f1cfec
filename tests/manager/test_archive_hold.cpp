// Two runs on one archive at once, as the manager's run by hand meets the executor's run of the
// same task: real processes started together, the first one slowed down between reading the old
// directory and putting its new archive in place. Whatever the order, the archive ends as one
// run after the other would have left it, and no run says success while its files are gone. A
// run that cannot have the archive in time says so and names it; a run whose archive another
// program changed meanwhile leaves that file alone.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "archive/qrnBase.h"
#include "manager/TaskArchive.h"
#include "platform/files.h"
#include "platform/hooks.h"
#include "tests/archive/writer_fixture.h"

namespace {

using writerfixture::Folder;
using writerfixture::Put;

std::set<std::string> NamesIn(const std::string& archive) {
  std::set<std::string> names;
  for (const auto& e : writerfixture::EntriesOf(archive)) names.insert(e.name);
  return names;
}

// One task run as both programs make it, in a child process: exit status 0 for success with
// files added, 1 for a failure, 2 for success with none. SlowMs makes it wait that long at its
// first progress report, after it has read the old archive's directory.
int RunTask(const std::string& Source, const std::string& Archive, bool Replace, int SlowMs) {
  platform::SetMessagePump({});
  TZip zip;
  SetTaskZipProperties(zip);
  bool slowed = false;
  zip.OnProgress = [&](TObject*, uint8_t, uint8_t) {
    if (slowed || SlowMs == 0) return;
    slowed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(SlowMs));
  };
  const TTaskRunResult r = CompressTaskArchive(zip, Source, Archive, Replace, Replace ? "Dorvexal" : "Kalvenor");
  return !r.Succeeded ? 1 : r.Added > 0 ? 0 : 2;
}

pid_t Start(const std::string& Source, const std::string& Archive, bool Replace, int SlowMs) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(RunTask(Source, Archive, Replace, SlowMs));
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TwoRuns {
  const char* what;
  bool firstReplaces;
  bool secondReplaces;
};
void PrintTo(const TwoRuns& row, std::ostream* os) { *os << row.what; }


class ArchiveHold : public ::testing::TestWithParam<TwoRuns> {};

TEST_P(ArchiveHold, TwoRunsAtOnceEndAsOneAfterTheOther) {
  const TwoRuns& row = GetParam();
  Folder d;
  Put(d / "a/a1.txt", "first run's file\n");
  Put(d / "a/a2.txt", std::string(300000, 'a'));
  Put(d / "b/b1.txt", "second run's file\n");
  Put(d / "old/kept.txt", "in the archive before\n");
  const std::string archive = d / "backup/Backup.zip";
  std::filesystem::create_directories(d / "backup");
  ASSERT_EQ(RunTask(d / "old", archive, false, 0), 0);

  const pid_t first = Start(d / "a", archive, row.firstReplaces, 800);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const pid_t second = Start(d / "b", archive, row.secondReplaces, 0);
  ASSERT_EQ(Wait(second), 0) << row.what;
  ASSERT_EQ(Wait(first), 0) << row.what;

  // Both succeeded: the archive is what the two runs leave in one order or the other.
  const auto serial = [&](bool firstLast) {
    std::set<std::string> names{"kept.txt"};
    const auto apply = [&](bool replaces, std::set<std::string> files) {
      if (replaces) names.clear();
      names.insert(files.begin(), files.end());
    };
    const std::set<std::string> a{"a1.txt", "a2.txt"}, b{"b1.txt"};
    if (firstLast) {
      apply(row.secondReplaces, b);
      apply(row.firstReplaces, a);
    } else {
      apply(row.firstReplaces, a);
      apply(row.secondReplaces, b);
    }
    return names;
  };
  const std::set<std::string> names = NamesIn(archive);
  EXPECT_TRUE(names == serial(true) || names == serial(false)) << row.what;
  writerfixture::ExpectPeersAccept(archive);
  // The hold leaves nothing behind in the backup folder.
  EXPECT_FALSE(platform::FileExists(platform::HoldLockFileOf(archive))) << row.what;
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveHold,
                         ::testing::Values(TwoRuns{"two adds", false, false},
                                           TwoRuns{"an add, then a replacing run", false, true},
                                           TwoRuns{"a replacing run, then an add", true, false},
                                           TwoRuns{"two replacing runs", true, true}));

// A run that another keeps from its archive past the wait ends with an error naming the archive
// and leaves it as it was; it never writes around the hold.
TEST(ArchiveHoldWait, ARunThatCannotHaveTheArchiveSaysSoAndLeavesIt) {
  for (const bool replace : {false, true}) {
    Folder d;
    Put(d / "old/kept.txt", "in the archive before\n");
    Put(d / "src/new.txt", "new\n");
    const std::string archive = d / "Backup.zip";
    ASSERT_EQ(RunTask(d / "old", archive, false, 0), 0);
    const std::string before = writerfixture::Slurp(archive);

    platform::FileHold other;
    ASSERT_TRUE(other.TryTake(archive));
    TZip zip;
    SetTaskZipProperties(zip);
    zip.HoldWaitMs = 300;
    std::vector<std::pair<std::string, int32_t>> reports;
    zip.OnError = [&](TObject*, const std::string& f, const std::string&, const std::string&, int32_t c) {
      reports.emplace_back(f, c);
    };
    const TTaskRunResult r = CompressTaskArchive(zip, d / "src", archive, replace, "Dorvexal");
    EXPECT_FALSE(r.Succeeded) << replace;
    ASSERT_FALSE(reports.empty()) << replace;
    EXPECT_EQ(reports.front().first, archive) << replace;
    EXPECT_EQ(reports.front().second, E_OPEN_ERROR) << replace;
    EXPECT_EQ(writerfixture::Slurp(archive), before) << replace;
  }
}

// Another program (one that takes no hold) writes the archive while a run works on it: the run
// fails with the reason, and the file that program left stays as it is.
struct Meddling {
  const char* what;
  bool replace;
  bool archiveBefore;
  void (*meddle)(const std::string& archive);
};
void PrintTo(const Meddling& row, std::ostream* os) { *os << row.what; }


class ArchiveChangedMeanwhile : public ::testing::TestWithParam<Meddling> {};

TEST_P(ArchiveChangedMeanwhile, TheRunLeavesTheOtherProgramsFile) {
  const Meddling& row = GetParam();
  Folder d;
  Put(d / "old/kept.txt", "in the archive before\n");
  Put(d / "src/new.txt", std::string(200000, 'n'));
  const std::string archive = d / "Backup.zip";
  if (row.archiveBefore) {
    ASSERT_EQ(RunTask(d / "old", archive, false, 0), 0);
  }

  TZip zip;
  SetTaskZipProperties(zip);
  std::vector<std::string> reasons;
  zip.OnError = [&](TObject*, const std::string&, const std::string& e, const std::string&, int32_t) {
    reasons.push_back(e);
  };
  bool done = false;
  zip.OnProgress = [&](TObject*, uint8_t, uint8_t) {
    if (done) return;
    done = true;
    row.meddle(archive);
  };
  const TTaskRunResult r = CompressTaskArchive(zip, d / "src", archive, row.replace, "Kalvenor");
  const std::string left = writerfixture::Slurp(archive);
  EXPECT_FALSE(r.Succeeded) << row.what;
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), kArchiveChanged), reasons.end()) << row.what;
  EXPECT_EQ(left.substr(left.size() - 9), "meddled!\n") << row.what;
}

void Append(const std::string& archive) { std::ofstream(archive, std::ios::binary | std::ios::app) << "meddled!\n"; }
void ReplaceByRename(const std::string& archive) {
  Put(archive + ".other", "meddled!\n");
  std::filesystem::rename(archive + ".other", archive);
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveChangedMeanwhile,
                         ::testing::Values(Meddling{"an add; bytes appended", false, true, Append},
                                           Meddling{"an add; the file replaced", false, true, ReplaceByRename},
                                           Meddling{"an add of a new archive; a file put there", false, false,
                                                    ReplaceByRename},
                                           Meddling{"a replacing run; bytes appended", true, true, Append},
                                           Meddling{"a replacing run; the file replaced", true, true,
                                                    ReplaceByRename}));

}  // namespace
