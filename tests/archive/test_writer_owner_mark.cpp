// A writer with an owner's mark (the task whose dated archive it writes) writes only into an
// archive that carries that mark, and gives a new archive the mark; another's archive, or one
// with no mark, is refused and stays as it was.
#include "tests/archive/unzip_fixture.h"

namespace {

using namespace unzipfixture;

struct MarkedArchive {
  const char* what;
  const char* comment;  // nullptr: no archive before the run
  bool written;
};

void PrintTo(const MarkedArchive& row, std::ostream* os) { *os << row.what; }

class WriterOwnerMark : public ::testing::TestWithParam<MarkedArchive> {};

TEST_P(WriterOwnerMark, OnlyTheOwnersArchiveIsWritten) {
  const MarkedArchive& row = GetParam();
  Folder d;
  const std::string archive = d / "a.zip";
  Put(d / "old/kept.txt", "kept\n");
  Put(d / "src/new.txt", "new\n");
  if (row.comment != nullptr) {
    writerfixture::Writer first(archive, d / "old");
    first.zip.OwnerMark = row.comment;
    ASSERT_EQ(first.zip.Compress(), 1);
  }
  const std::string before = row.comment != nullptr ? Slurp(archive) : std::string();
  writerfixture::Writer w(archive, d / "src");
  w.zip.OwnerMark = "Tarvelo: task 1";
  const int32_t added = w.zip.Compress();
  if (row.written) {
    EXPECT_EQ(added, 1) << row.what;
    EXPECT_TRUE(w.errors.empty()) << row.what;
    TZip probe;
    probe.SetArchiveFile(archive);
    probe.OpenArchiveDirectory();
    std::string comment;
    probe.GetZipComment(comment);
    EXPECT_EQ(comment, "Tarvelo: task 1") << row.what;
    writerfixture::ExpectPeersAccept(archive);
  } else {
    EXPECT_EQ(added, 0) << row.what;
    ASSERT_FALSE(w.errors.empty()) << row.what;
    EXPECT_EQ(w.errors.front().file, archive) << row.what;
    EXPECT_EQ(w.errors.front().ext, kOtherOwner) << row.what;
    EXPECT_EQ(Slurp(archive), before) << row.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, WriterOwnerMark,
                         ::testing::Values(MarkedArchive{"no archive yet", nullptr, true},
                                           MarkedArchive{"the owner's archive", "Tarvelo: task 1", true},
                                           MarkedArchive{"another owner's archive", "Tarvelo: task 2", false},
                                           MarkedArchive{"an archive with no mark", "", false}));

}  // namespace
