// An add onto a file that the reader refuses as no archive of a kind it knows is refused in the
// same words, and the file stays byte for byte as it was: nothing is appended behind the user's
// bytes, as if they were the program in front of a self-extracting archive.
#include "tests/archive/unzip_fixture.h"

namespace {

using namespace unzipfixture;

struct NotAnArchive {
  const char* what;
  std::string bytes;
};

void PrintTo(const NotAnArchive& row, std::ostream* os) { *os << row.what; }

std::string EmptyEndRecord() {
  std::string end(22, '\0');
  end[0] = 'P';
  end[1] = 'K';
  end[2] = 5;
  end[3] = 6;
  return end;
}

class WriterNotAnArchive : public ::testing::TestWithParam<NotAnArchive> {};

TEST_P(WriterNotAnArchive, AnAddIsRefusedAsTheReaderRefusesTheFile) {
  const NotAnArchive& row = GetParam();
  Folder d;
  const std::string archive = d / "a.zip";
  Put(archive, row.bytes);
  Put(d / "src/new.txt", "new\n");

  Reader r(archive, d / "out");
  r.unzip.Extract();
  ASSERT_FALSE(r.errors.empty()) << row.what << ": the reader takes the file";
  const int32_t readerCode = r.errors.front().code;

  writerfixture::Writer w(archive, d / "src");
  EXPECT_EQ(w.zip.Compress(), 0) << row.what;
  ASSERT_FALSE(w.errors.empty()) << row.what;
  EXPECT_EQ(w.errors.front().file, archive) << row.what;
  EXPECT_EQ(w.errors.front().code, readerCode) << row.what;
  EXPECT_EQ(Slurp(archive), row.bytes) << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WriterNotAnArchive,
    ::testing::Values(NotAnArchive{"text that ends in an empty end record", "user's notes\n" + EmptyEndRecord()},
                      NotAnArchive{"random bytes that end in an empty end record",
                                   writerfixture::Random(5000, 7) + EmptyEndRecord()},
                      NotAnArchive{"plain text", "user's notes, not an archive\n"},
                      NotAnArchive{"random bytes", writerfixture::Random(5000, 8)}));

}  // namespace
