// The map of a file's records: every kind of record, plain and enciphered, is found anywhere
// within the one reach of either end of the file, and nowhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/qrnRecordMap.h"
#include "archive/qrnStreams.h"
#include "archive/qrnZipRecords.h"
#include "tests/archive/unzip_fixture.h"

namespace {

constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;

// A file of Size zero bytes with the signature Sig at At (cut off where the file ends first).
void Fill(TMemoryStream32& File, int64_t Size, uint32_t Sig, int64_t At) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Size), 0);
  for (int64_t i = 0; i < 4 && At + i < Size; ++i)
    bytes[static_cast<size_t>(At + i)] = static_cast<uint8_t>(Sig >> (8 * i));
  File.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  File.Seek(int64_t{0}, soBeginning);
}

}  // namespace

TEST(RecordMap, EachKindOfRecordIsFoundWithinTheReachOfEitherEndOfTheFile) {
  struct Row {
    const char* what;
    uint32_t sig;
    int64_t size;
    int64_t at;
    bool found;
  };
  const std::vector<Row> rows = {
      {"a first member past 128 KiB", kLocalHeaderSignature, 3 * kMiB, 200 * kKiB, true},
      {"an enciphered member near the reach", kLocalHeaderSignatureEnciphered, 3 * kMiB, kRecordReach - 100, true},
      {"a member whose signature crosses the reach", kLocalHeaderSignature, 3 * kMiB, kRecordReach - 2, true},
      {"a directory record in the last MiB", kCentralHeaderSignature, 3 * kMiB, 3 * kMiB - 700 * kKiB, true},
      {"an enciphered directory record", kCentralHeaderSignatureEnciphered, 3 * kMiB, 2 * kMiB + 10, true},
      {"the end record", kEndRecordSignature, 3 * kMiB, 3 * kMiB - 22, true},
      {"an enciphered end record", kEndRecordSignatureEnciphered, 3 * kMiB, 3 * kMiB - 22, true},
      {"the large end record", kLargeEndRecordSignature, 3 * kMiB, 3 * kMiB - 26, true},
      {"an enciphered large end record", kLargeEndRecordSignatureEnciphered, 3 * kMiB, 3 * kMiB - 26, true},
      {"the Zip64 end record", kZip64EndRecordSignature, 3 * kMiB, 3 * kMiB - 98, true},
      {"the Zip64 locator", kZip64LocatorSignature, 3 * kMiB, 3 * kMiB - 42, true},
      {"a data descriptor past 1 MiB from the start", kDataDescriptorSignature, 3 * kMiB, 2 * kMiB + 5, true},
      {"the middle of a file twice as long as the reach", kLocalHeaderSignature, 2 * kMiB, kRecordReach + 7, true},
      {"the middle of a longer file", kLocalHeaderSignature, 3 * kMiB, kRecordReach + 7, false},
      {"a signature cut off by the end of the file", kEndRecordSignature, 3 * kMiB, 3 * kMiB - 3, false},
  };
  for (const Row& row : rows) {
    TMemoryStream32 file;
    Fill(file, row.size, row.sig, row.at);
    const TRecordMap map(file);
    EXPECT_EQ(map.First(0, row.size, {row.sig}), row.found ? row.at : -1) << row.what;
    EXPECT_EQ(map.All(0, row.size, {row.sig}).size(), row.found ? 1u : 0u) << row.what;
    // Asked from past it, or for another kind, the map has nothing.
    EXPECT_EQ(map.First(row.at + 1, row.size, {row.sig}), -1) << row.what;
    EXPECT_EQ(map.First(0, row.size, {kDigitalSignatureSignature}), -1) << row.what;
    // A record is mapped only where its four bytes lie before the end asked for.
    EXPECT_EQ(map.First(0, row.at + 3, {row.sig}), -1) << row.what;
    const bool local = row.sig == kLocalHeaderSignature || row.sig == kLocalHeaderSignatureEnciphered;
    EXPECT_EQ(map.FirstLocal(row.size), local && row.found ? row.at : -1) << row.what;
  }
}

// An archive whose end record is followed by bytes that are not its comment is read by its
// members; the first of them is looked for as far as the map reaches, also past a long prefix.
TEST(RecordMap, TheMembersBehindALongPrefixAreFoundWhereTheEndRecordIsNotTheFilesOwn) {
  using namespace unzipfixture;
  for (const int64_t prefix : {int64_t{3000}, 200 * kKiB, 900 * kKiB}) {
    Folder d;
    std::vector<uint8_t> file(static_cast<size_t>(prefix), 'x');
    const std::vector<uint8_t> zip = Build({Stored("report.txt", "the user's report\n")});
    file.insert(file.end(), zip.begin(), zip.end());
    for (const char c : std::string("not a comment")) file.push_back(static_cast<uint8_t>(c));
    Put(d / "backup.zip", std::string(file.begin(), file.end()));
    Reader r(d / "backup.zip", d / "out");
    EXPECT_EQ(r.unzip.Directory().DirectoryFlags, hfLocal) << prefix;
    EXPECT_EQ(r.unzip.ArcOffset, prefix);
    r.unzip.Extract();
    EXPECT_EQ(Slurp(d / "out/report.txt"), "the user's report\n") << prefix;
    EXPECT_FALSE(r.errors.empty()) << prefix;  // the damage is reported: the run fails
  }
}

// The map made for a file serves a later stream of the same file without a second scan, and a
// stream of a file that has changed its length since is scanned again.
TEST(RecordMap, AMapReadThroughAnotherStreamScansAgainOnlyWhereTheFileChanged) {
  struct Row {
    const char* what;
    int64_t laterSize;
    int64_t laterAt;
  };
  const std::vector<Row> rows = {
      {"the same file", 300 * kKiB, 1000},
      {"a file grown since", 400 * kKiB, 5000},
      {"a file cut since", 200 * kKiB, 7000},
  };
  for (const Row& row : rows) {
    TMemoryStream32 first;
    Fill(first, 300 * kKiB, kLocalHeaderSignature, 1000);
    TRecordMap map(first);
    ASSERT_EQ(map.FirstLocal(INT64_MAX), 1000) << row.what;
    TMemoryStream32 later;
    Fill(later, row.laterSize, kLocalHeaderSignature, row.laterAt);
    map.ReadFrom(later);
    EXPECT_EQ(map.FirstLocal(INT64_MAX), row.laterAt) << row.what;
  }
}
