// A run that cannot write says why, and names the place that refused: a backup folder the user
// may not write into gives "Error writing to file" for the archive with the system's reason; a
// temporary folder that fills up gives "Disk full" naming that folder, not the archive, whose
// disk has room. Either way the old archive stays byte for byte.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "archive/qrnBase.h"
#include "manager/TaskArchive.h"
#include "platform/volumes.h"
#include "tests/archive/writer_fixture.h"
#include "tests/support/OrdinaryUser.h"

namespace {

using writerfixture::Folder;
using writerfixture::Put;

struct Refusal {
  const char* what;
  bool readOnlyFolder;  // else: a temporary folder that fills up
  bool replace;
  bool archiveFirst;
};

void PrintTo(const Refusal& row, std::ostream* os) { *os << row.what; }

class ArchiveWriteReasons : public ::testing::TestWithParam<Refusal> {};

TEST_P(ArchiveWriteReasons, TheReportNamesThePlaceAndTheReason) {
  const Refusal& row = GetParam();
  Folder d;
  Put(d / "old/kept.txt", "kept\n");
  Put(d / "src/big.bin", writerfixture::Random(400000, 3));
  std::filesystem::create_directories(d / "backup");
  const std::string archive = d / "backup/Backup.zip";
  if (row.archiveFirst) {
    TZip zip;
    SetTaskZipProperties(zip);
    ASSERT_TRUE(CompressTaskArchive(zip, d / "old", archive, false, "Kalvenor").Succeeded);
  }
  const std::string before = row.archiveFirst ? writerfixture::Slurp(archive) : std::string();

  std::unique_ptr<platform::SimulatedDrive> temp;
  TZip zip;
  SetTaskZipProperties(zip);
  if (!row.readOnlyFolder) {
    temp = std::make_unique<platform::SimulatedDrive>(d / "temp", 100000, "TEMP", 1);
    zip.SetTempDir(temp->Path());
  }
  struct Seen {
    std::string file, ext;
    int32_t code;
  };
  std::vector<Seen> reports;
  zip.OnError = [&](TObject*, const std::string& f, const std::string& e, const std::string&, int32_t c) {
    reports.push_back({f, e, c});
  };
  TTaskRunResult r;
  if (row.readOnlyFolder) {
    ::chmod((d / "backup").c_str(), 0555);
    const testsupport::TOrdinaryUser user;
    if (!testsupport::TOrdinaryUser::CannotWriteInto(d / "backup")) GTEST_SKIP() << "the folder takes files";
    r = CompressTaskArchive(zip, d / "src", archive, row.replace, "Dorvexal");
  } else {
    r = CompressTaskArchive(zip, d / "src", archive, row.replace, "Dorvexal");
  }
  ::chmod((d / "backup").c_str(), 0755);
  EXPECT_FALSE(r.Succeeded) << row.what;
  ASSERT_FALSE(reports.empty()) << row.what;
  const Seen& first = reports.front();
  if (row.readOnlyFolder) {
    EXPECT_EQ(first.code, E_WRITE_ERROR) << row.what;
    EXPECT_EQ(first.file, archive) << row.what;
    EXPECT_EQ(first.ext, std::strerror(EACCES)) << row.what;
  } else {
    EXPECT_EQ(first.code, E_DISK_FULL) << row.what;
    EXPECT_EQ(RemoveSlash(first.file), RemoveSlash(temp->Path())) << row.what;
  }
  if (row.archiveFirst) {
    EXPECT_EQ(writerfixture::Slurp(archive), before) << row.what;
  } else {
    EXPECT_FALSE(std::filesystem::exists(archive)) << row.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ArchiveWriteReasons,
    ::testing::Values(Refusal{"an add into a read-only backup folder", true, false, true},
                      Refusal{"a first add into a read-only backup folder", true, false, false},
                      Refusal{"a replacing run into a read-only backup folder", true, true, true},
                      Refusal{"an add whose temporary folder fills up", false, false, true},
                      Refusal{"a first add whose temporary folder fills up", false, false, false},
                      Refusal{"a replacing run whose temporary folder fills up", false, true, true}));

}  // namespace
