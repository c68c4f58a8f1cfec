// An update finds the entry it replaces by the path an extraction gives it, however the archive
// spells that path: "./readme.txt" as bsdtar writes it, "/readme.txt", "sub//x.txt",
// "sub/./y.txt", or one name stored twice. After the add each path has one entry, holding the
// newest file, and this system's reader restores every one of them; delete masks match the same
// paths.
#include <utime.h>

#include <ctime>
#include <set>

#include "tests/archive/unzip_fixture.h"

namespace {

using namespace unzipfixture;

struct SpelledPaths {
  const char* what;
  // Writes the old archive of the files under `old` (relative path -> content).
  void (*make)(const std::string& archive, const std::map<std::string, std::string>& names);
  // The names the archive stores, by the path they come out under.
  std::map<std::string, std::string> names;
};
void PrintTo(const SpelledPaths& row, std::ostream* os) { *os << row.what; }


void ByBsdtar(const std::string& archive, const std::map<std::string, std::string>& names) {
  Folder tree;
  for (const auto& [path, stored] : names) Put(tree / path, "old " + path + "\n");
  ASSERT_EQ(Shell("cd " + writerfixture::Q(tree.Path()) + " && bsdtar --format zip -cf " + writerfixture::Q(archive) +
                  " ."),
            0);
}

void Crafted(const std::string& archive, const std::map<std::string, std::string>& names) {
  std::vector<RawEntry> entries;
  for (const auto& [path, stored] : names) {
    entries.push_back(Stored(stored, "old " + path + "\n"));
    // A name held twice: both spellings stand, the second as the peers' later copy.
    if (stored.rfind("twice:", 0) == 0) {
      entries.back().name = stored.substr(6);
      entries.push_back(Stored(stored.substr(6), "older twin of " + path + "\n"));
    }
  }
  const std::vector<uint8_t> zip = Build(entries);
  std::ofstream(archive, std::ios::binary) << std::string(zip.begin(), zip.end());
}

class WriterEntryPaths : public ::testing::TestWithParam<SpelledPaths> {};

TEST_P(WriterEntryPaths, AnAddReplacesTheEntryThatComesOutUnderThePath) {
  const SpelledPaths& row = GetParam();
  Folder d;
  const std::string archive = d / "a.zip";
  row.make(archive, row.names);
  if (HasFatalFailure()) return;
  // The files again, newer than what the archive holds.
  const std::time_t later = std::time(nullptr) + 120;
  for (const auto& [path, stored] : row.names) {
    Put(d / ("src/" + path), "new " + path + "\n");
    const utimbuf times{later, later};
    ::utime((d / ("src/" + path)).c_str(), &times);
  }
  writerfixture::Writer w(archive, d / "src");
  w.zip.OnReplaceFile = [](TObject*, const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                           int32_t, int32_t, bool& replace) { replace = true; };
  EXPECT_EQ(w.zip.Compress(), static_cast<int32_t>(row.names.size())) << row.what;
  EXPECT_TRUE(w.errors.empty()) << row.what;

  // One entry per path.
  std::map<std::string, int> byPath;
  for (const auto& e : writerfixture::EntriesOf(archive))
    if (e.name.back() != '/') ++byPath[EntryPath(e.name)];
  for (const auto& [path, count] : byPath) EXPECT_EQ(count, 1) << row.what << ": " << path;
  EXPECT_EQ(byPath.size(), row.names.size()) << row.what;

  // This system's reader gives every path back with the newest file.
  Reader r(archive, d / "out");
  r.unzip.Extract();
  EXPECT_EQ(r.Failed(), 0) << row.what;
  EXPECT_TRUE(r.errors.empty()) << row.what << ": " << (r.errors.empty() ? "" : r.errors.front().ext);
  for (const auto& [path, stored] : row.names) EXPECT_EQ(Slurp(d / ("out/" + path)), "new " + path + "\n") << row.what;
  writerfixture::ExpectPeersAccept(archive);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WriterEntryPaths,
    ::testing::Values(
        SpelledPaths{"bsdtar -cf a.zip .", ByBsdtar, {{"readme.txt", ""}, {"sub/x.txt", ""}}},
        SpelledPaths{"a leading '/'", Crafted, {{"readme.txt", "/readme.txt"}, {"sub/x.txt", "/sub/x.txt"}}},
        SpelledPaths{"an empty folder part", Crafted, {{"sub/x.txt", "sub//x.txt"}}},
        SpelledPaths{"a '.' folder part", Crafted, {{"sub/y.txt", "sub/./y.txt"}, {"z.txt", "./z.txt"}}},
        SpelledPaths{"a name held twice", Crafted, {{"a.txt", "twice:a.txt"}, {"sub/b.txt", "twice:sub/b.txt"}}},
        SpelledPaths{"a name held twice, spelled two ways", Crafted, {{"c.txt", "twice:./c.txt"}}}));

// A delete mask names the path as an extraction gives it, however the archive spells it.
TEST(WriterEntryPathsDelete, ADeleteMaskMatchesThePathOfEverySpelling) {
  for (const std::string stored : {"./readme.txt", "/readme.txt", ".//./readme.txt"}) {
    Folder d;
    const std::string archive = d / "a.zip";
    const std::vector<uint8_t> zip = Build({Stored(stored, "old\n"), Stored("keep.txt", "keep\n")});
    std::ofstream(archive, std::ios::binary) << std::string(zip.begin(), zip.end());
    writerfixture::Writer w(archive);
    w.zip.SetSwitch(swDelete);
    w.zip.FileSpec().Add("readme.txt");
    EXPECT_EQ(w.zip.Compress(), 1) << stored;
    std::set<std::string> names;
    for (const auto& e : writerfixture::EntriesOf(archive)) names.insert(e.name);
    EXPECT_EQ(names, std::set<std::string>{"keep.txt"}) << stored;
  }
}

}  // namespace
