// The task's archive is a symbolic link (to a backup on a NAS mount, say): a run updates the file
// the link names, and the link stays a link to it, for adding and replacing runs, relative and
// absolute links, a chain of links, and a link whose archive does not exist yet.
#include <filesystem>
#include <set>

#include "manager/TaskArchive.h"
#include "tests/archive/writer_fixture.h"

namespace {

using writerfixture::Folder;
using writerfixture::Put;
namespace fs = std::filesystem;

struct LinkedArchive {
  const char* what;
  bool replace;
  bool relative;
  bool chain;         // a link to a link to the archive
  bool archiveFirst;  // the archive exists before the run
};

void PrintTo(const LinkedArchive& row, std::ostream* os) { *os << row.what; }

class ArchiveBehindLink : public ::testing::TestWithParam<LinkedArchive> {};

TEST_P(ArchiveBehindLink, TheRunUpdatesTheLinkedFileAndKeepsTheLink) {
  const LinkedArchive& row = GetParam();
  Folder d;
  fs::create_directories(d / "nas");
  fs::create_directories(d / "backup");
  Put(d / "old/kept.txt", "kept\n");
  Put(d / "src/new.txt", "new\n");
  const std::string real = d / "nas/Backup.zip";
  if (row.archiveFirst) {
    TZip zip;
    SetTaskZipProperties(zip);
    ASSERT_TRUE(CompressTaskArchive(zip, d / "old", real, false, "Kalvenor").Succeeded);
  }
  const std::string linkTarget = row.relative ? "../nas/Backup.zip" : real;
  std::string archive = d / "backup/Backup.zip";
  if (row.chain) {
    fs::create_symlink(linkTarget, d / "backup/inner.zip");
    fs::create_symlink("inner.zip", archive);
  } else {
    fs::create_symlink(linkTarget, archive);
  }

  TZip zip;
  SetTaskZipProperties(zip);
  const TTaskRunResult r = CompressTaskArchive(zip, d / "src", archive, row.replace, "Dorvexal");
  EXPECT_TRUE(r.Succeeded) << row.what << ": " << r.Errors.Text();

  EXPECT_TRUE(fs::is_symlink(archive)) << row.what;
  EXPECT_EQ(fs::read_symlink(archive).string(), row.chain ? "inner.zip" : linkTarget) << row.what;
  EXPECT_TRUE(!row.chain || fs::is_symlink(d / "backup/inner.zip")) << row.what;
  std::set<std::string> names;
  for (const auto& e : writerfixture::EntriesOf(real)) names.insert(e.name);
  std::set<std::string> expected{"new.txt"};
  if (row.archiveFirst && !row.replace) expected.insert("kept.txt");
  EXPECT_EQ(names, expected) << row.what;
  // Nothing else is left beside the link or the archive.
  std::set<std::string> backupFolder, nasFolder;
  for (const auto& e : fs::directory_iterator(d / "backup")) backupFolder.insert(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(d / "nas")) nasFolder.insert(e.path().filename().string());
  EXPECT_EQ(nasFolder, std::set<std::string>{"Backup.zip"}) << row.what;
  EXPECT_EQ(backupFolder.size(), row.chain ? 2u : 1u) << row.what;
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchiveBehindLink,
                         ::testing::Values(LinkedArchive{"an add through an absolute link", false, false, false, true},
                                           LinkedArchive{"an add through a relative link", false, true, false, true},
                                           LinkedArchive{"a replacing run through a link", true, true, false, true},
                                           LinkedArchive{"an add through a chain of links", false, true, true, true},
                                           LinkedArchive{"a replacing run through a chain of links", true, false, true,
                                                         true},
                                           LinkedArchive{"a first run through a link to no archive yet", false, true,
                                                         false, false},
                                           LinkedArchive{"a first replacing run through a link to no archive yet",
                                                         true, false, false, false}));

}  // namespace
