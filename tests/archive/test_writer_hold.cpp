// Every way the engine writes an archive anew takes the archive's hold: while another run holds
// it past the wait, an add, a delete and a comment edit each end with an error that names the
// archive, and the archive stays byte for byte; once the hold is let go they go through.
#include "platform/files.h"
#include "tests/archive/unzip_fixture.h"

namespace {

using namespace unzipfixture;

struct HeldWrite {
  const char* what;
  // Sets the writer up for its operation and runs it; true when it wrote the archive.
  bool (*run)(writerfixture::Writer& w, const std::string& src);
};

void PrintTo(const HeldWrite& row, std::ostream* os) { *os << row.what; }

bool Add(writerfixture::Writer& w, const std::string& src) {
  w.zip.FileSpec().Add(src + "/*.*");
  return w.zip.Compress() == 1;
}
bool Delete(writerfixture::Writer& w, const std::string&) {
  w.zip.SetSwitch(swDelete);
  w.zip.FileSpec().Add("kept.txt");
  return w.zip.Compress() == 1;
}
bool EditComment(writerfixture::Writer& w, const std::string&) {
  w.zip.OpenArchiveDirectory();
  w.zip.SetZipComment("a new comment");
  const size_t before = w.errors.size();
  w.zip.CommitComments();
  return w.errors.size() == before;
}

class WriterHold : public ::testing::TestWithParam<HeldWrite> {};

TEST_P(WriterHold, AWriteThatCannotHaveTheArchiveLeavesIt) {
  const HeldWrite& row = GetParam();
  Folder d;
  Put(d / "old/kept.txt", "kept\n");
  Put(d / "src/new.txt", "new\n");
  const std::string archive = d / "a.zip";
  {
    writerfixture::Writer first(archive, d / "old");
    ASSERT_EQ(first.zip.Compress(), 1);
  }
  const std::string before = Slurp(archive);
  {
    platform::FileHold other;
    ASSERT_TRUE(other.TryTake(archive));
    writerfixture::Writer w(archive);
    w.zip.HoldWaitMs = 200;
    EXPECT_FALSE(row.run(w, d / "src")) << row.what;
    ASSERT_FALSE(w.errors.empty()) << row.what;
    EXPECT_EQ(w.errors.front().file, archive) << row.what;
    EXPECT_EQ(w.errors.front().code, E_OPEN_ERROR) << row.what;
    EXPECT_EQ(Slurp(archive), before) << row.what;
  }
  writerfixture::Writer w(archive);
  EXPECT_TRUE(row.run(w, d / "src")) << row.what;
  EXPECT_NE(Slurp(archive), before) << row.what;
  EXPECT_FALSE(platform::FileExists(platform::HoldLockFileOf(archive))) << row.what;
}

INSTANTIATE_TEST_SUITE_P(Rows, WriterHold,
                         ::testing::Values(HeldWrite{"an add", Add}, HeldWrite{"a delete", Delete},
                                           HeldWrite{"a comment edit", EditComment}));

}  // namespace
