// Whether the records a backup's reading starts from are the file's own archive: a restore and
// an update ask it alike, so a file one of them refuses the other never passes. Backups holding
// another archive (stored inside them, appended to them), with damage that makes that archive
// look like the file's own, and backups whose directory or end record disagrees with what they
// hold: the restore reports the damage and gives back nothing foreign, the update refuses and
// leaves the file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "tests/interop/extract_fixture.h"

using namespace extractfixture;

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint32_t Le(const std::string& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

void SetLe(std::string& b, size_t at, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

const std::string kUserReport = "the user's newer report";

// The backup's source: a report, notes, and an older archive under Inner's name, whose members
// (incompressible, so that every writer stores the archive as it is) include an old report.txt.
struct Source {
  std::string inner;      // the stored archive's bytes
  std::string innerName;  // its name in the backup
};

// An inner archive of the kind Kind: Info-ZIP, Python, one nested in another, a Zip64 one.
std::string MakeInner(const Folder& d, const std::string& kind) {
  Put(d / "inner/report.txt", "the OLD report " + Random(3000, 5));
  Put(d / "inner/old-only.txt", "only in the old zip " + Random(2000, 6));
  const std::string z = d / "inner.zip";
  std::filesystem::remove(z);
  const std::string cd = "cd " + Q(d / "inner") + " && ";
  if (kind == "infozip") {
    EXPECT_EQ(Shell(cd + "zip -q " + Q(z) + " report.txt old-only.txt"), 0);
  } else if (kind == "python") {
    EXPECT_EQ(Python(d,
                     "import os,sys,zipfile\n"
                     "os.chdir(sys.argv[2])\n"
                     "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                     "  z.write('report.txt'); z.write('old-only.txt')\n",
                     Q(z) + " " + Q(d / "inner")),
              0);
  } else if (kind == "nested") {
    EXPECT_EQ(Shell(cd + "zip -q deeper.zip old-only.txt && zip -q " + Q(z) + " report.txt deeper.zip"), 0);
  } else {
    EXPECT_EQ(Shell(cd + "zip -q -fz " + Q(z) + " report.txt old-only.txt"), 0);
  }
  return Slurp(z);
}

// A backup of src written by Writer: this system, Info-ZIP, Python, or with data descriptors
// Info-ZIP into a pipe and bsdtar.
std::string MakeBackup(const Folder& d, const std::string& writer, const std::string& name) {
  const std::string b = d / ("backup-" + writer + ".zip");
  std::filesystem::remove(b);
  if (writer == "tarvelo") {
    writerfixture::Writer w(b, d / "src");
    w.zip.StoreFilesOfType().Add(".DOCX");  // as a user who keeps office files unpacked sets it
    EXPECT_GT(w.zip.Compress(), 0);
  } else if (writer == "infozip") {
    EXPECT_EQ(Shell("cd " + Q(d / "src") + " && zip -q -r -n .zip:.jar:.docx " + Q(b) + " ."), 0);
  } else if (writer == "zip piped") {
    EXPECT_EQ(Shell("(cd " + Q(d / "src") + " && zip -q -r -n .zip:.jar:.docx - . | cat > " + Q(b) + ")"), 0);
  } else if (writer == "bsdtar") {
    EXPECT_EQ(Shell("cd " + Q(d / "src") + " && bsdtar --format zip -cf " + Q(b) + " ."), 0);
  } else {
    EXPECT_EQ(Python(d,
                     "import os,sys,zipfile\n"
                     "os.chdir(sys.argv[2])\n"
                     "with zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                     "  for root,_,files in sorted(os.walk('.')):\n"
                     "    for f in sorted(files):\n"
                     "      p=os.path.join(root,f)[2:]\n"
                     "      z.write(p,p,zipfile.ZIP_STORED if p==sys.argv[3] else zipfile.ZIP_DEFLATED)\n",
                     Q(b) + " " + Q(d / "src") + " " + Q(name)),
              0);
  }
  return Slurp(b);
}

void MakeSourceTree(const Folder& d, const std::string& innerName, const std::string& inner) {
  std::filesystem::remove_all(d / "src");
  Put(d / "src/report.txt", "the report of today");
  for (int i = 0; i < 4; ++i) Put(d / ("src/docs/notes" + std::to_string(i) + ".txt"), Text(3000 + 100 * i));
  Put(d / ("src/" + innerName), inner);
}

// A backup by Python of the deflated members Before, then docs/old.zip stored, last.
std::string StoredZipLast(const Folder& d, const std::vector<std::string>& Before) {
  std::string script = "import os,sys,zipfile\nos.chdir(sys.argv[2])\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n";
  for (const std::string& name : Before) script += "  z.write('" + name + "',compress_type=zipfile.ZIP_DEFLATED)\n";
  script += "  z.write('docs/old.zip',compress_type=zipfile.ZIP_STORED)\n";
  EXPECT_EQ(Python(d, script, Q(d / "backup.zip") + " " + Q(d / "src")), 0);
  return Slurp(d / "backup.zip");
}

// The restore of Bytes over a target that holds the user's report, and an add run on the same
// file: the restore reports the damage and gives back nothing that differs from the backup's
// source; the update refuses and leaves the file as it was.
void ExpectOneAnswer(const std::string& bytes, const std::string& src, const std::string& userFile = "report.txt") {
  Folder t;
  Write(t / "backup.zip", bytes);
  Put(t / ("out/" + userFile), kUserReport);
  Reader r(t / "backup.zip", t / "out");
  r.Extract();
  EXPECT_TRUE(r.Reported(E_BAD_FILE_HEADER)) << Describe(r.errors);
  const std::string user = Slurp(t / ("out/" + userFile));
  EXPECT_TRUE(user == kUserReport || user == Slurp(src + "/" + userFile)) << userFile << " replaced";
  for (const auto& e : std::filesystem::directory_iterator(t / "out"))
    EXPECT_TRUE(std::filesystem::exists(src + "/" + e.path().filename().string())) << e.path();
  ExpectPassedMeansIntact(r, t / "out", src);

  Put(t / "new/added.txt", "the new file");
  writerfixture::Writer w(t / "backup.zip", t / "new");
  EXPECT_EQ(w.zip.Compress(), 0);
  EXPECT_TRUE(w.Reported(E_BAD_FILE_HEADER));
  EXPECT_TRUE(Slurp(t / "backup.zip") == bytes) << "the archive was changed";
}

// Guards a backup read as the archive stored in it: a member that is a zip (or a jar, a docx, a
// nested or a Zip64 zip), stored as it is, its local header damaged, the file cut right after
// its data. The stored zip's end record then stands last in the file with the backup's members
// before it: a restore put its old report.txt over the user's and said it had succeeded, where
// an update refused the file for the members before the stored zip's entries.
TEST(OwnArchive, ABackupCutAfterAStoredArchiveIsNotThatArchive) {
  Folder d;
  struct Row {
    const char* inner;
    const char* name;
  };
  for (const Row inner : {Row{"infozip", "docs/old.zip"}, Row{"python", "docs/old.jar"},
                          Row{"nested", "docs/old.docx"}, Row{"zip64", "docs/old.zip"}}) {
    const std::string innerBytes = MakeInner(d, inner.inner);
    MakeSourceTree(d, inner.name, innerBytes);
    for (const char* writer : {"tarvelo", "infozip", "python"}) {
      const std::string backup = MakeBackup(d, writer, inner.name);
      const size_t at = backup.find(innerBytes);
      ASSERT_NE(at, std::string::npos) << writer << " did not store " << inner.name;
      const size_t header = backup.rfind(std::string("PK\x03\x04", 4), at);
      ASSERT_NE(header, std::string::npos);
      const std::string cut = backup.substr(0, at + innerBytes.size());
      for (const char* damage : {"signature byte", "header zeroed"}) {
        SCOPED_TRACE(std::string(inner.inner) + " in a backup of " + writer + ", " + damage);
        std::string bytes = cut;
        if (std::string(damage) == "signature byte") bytes[header + 2] = '\x13';
        else std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(header), 30, '\0');
        ExpectOneAnswer(bytes, d / "src");
      }
    }
  }
}

// Guards the faults where a restore passed what an update refuses, or gave back nothing with
// success: another zip appended to a backup, a program stub in front whose first local header's
// signature is damaged, end records that count nothing or one fewer, a damaged data-descriptor
// signature, a directory record that runs into the end record.
TEST(OwnArchive, RestoreAndUpdateGiveOneAnswer) {
  Folder d;
  MakeSourceTree(d, "docs/old.zip", MakeInner(d, "infozip"));
  for (const char* writer : {"tarvelo", "infozip", "python"}) {
    SCOPED_TRACE(writer);
    const std::string backup = MakeBackup(d, writer, "docs/old.zip");
    const size_t end = backup.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    const size_t directory = Le(backup, end + 16, 4);
    ASSERT_EQ(Shell("(cd " + Q(d / "src") + " && zip -q -r - . | cat > " + Q(d / "streamed.zip") + ")"), 0);
    const std::string streamed = Slurp(d / "streamed.zip");
    ASSERT_EQ(Shell("cd " + Q(d / "inner") + " && zip -q " + Q(d / "other.zip") + " report.txt old-only.txt"), 0);

    struct Row {
      std::string what;
      std::function<std::string()> make;
    };
    const auto endRecord = [&](std::function<void(std::string&)> change) {
      return [&backup, change] {
        std::string b = backup;
        change(b);
        return b;
      };
    };
    // A program whose page count ends where the backup begins, a byte of its first signature damaged.
    const auto behindAStub = [&backup](size_t byte, char value) {
      return [&backup, byte, value] {
        std::string stub(1000, '\0');
        stub[0] = 'M', stub[1] = 'Z';
        SetLe(stub, 2, 2, 1000 % 512);
        SetLe(stub, 4, 2, 1000 / 512 + 1);
        std::string b = stub + backup;
        b[stub.size() + byte] = value;
        return b;
      };
    };
    const std::vector<Row> rows = {
        {"another zip appended to the backup", [&] { return backup + Slurp(d / "other.zip"); }},
        {"program stub ending at the archive, signature byte 2 damaged", behindAStub(2, '\x13')},
        {"program stub ending at the archive, signature byte 3 damaged", behindAStub(3, '\x14')},
        {"end record counting nothing, its own disk 1",
         endRecord([end](std::string& b) {
           for (size_t i = 4; i < 20; ++i) b[end + i] = 0;
           b[end + 4] = 1;
         })},
        {"end record counting nothing, the directory's disk 1",
         endRecord([end](std::string& b) {
           for (size_t i = 4; i < 20; ++i) b[end + i] = 0;
           b[end + 6] = 1;
         })},
        {"directory and end record fields zeroed",
         endRecord([end, directory](std::string& b) {
           std::fill(b.begin() + static_cast<std::ptrdiff_t>(directory), b.end(), '\0');
           SetLe(b, end, 4, 0x06054B50u);
         })},
        {"end record counting one entry fewer",
         endRecord([end](std::string& b) {
           SetLe(b, end + 8, 2, Le(b, end + 8, 2) - 1);
           SetLe(b, end + 10, 2, Le(b, end + 10, 2) - 1);
         })},
        {"a directory record running into the end record",
         endRecord([end, directory](std::string& b) {
           size_t last = directory;
           for (size_t p = directory; p < end; p = p + 46 + Le(b, p + 28, 2) + Le(b, p + 30, 2) + Le(b, p + 32, 2))
             last = p;
           SetLe(b, last + 32, 2, Le(b, last + 32, 2) + 6);
         })},
        {"a damaged data-descriptor signature",
         [&] {
           std::string b = streamed;
           const size_t at = b.find(std::string("PK\x07\x08", 4));
           EXPECT_NE(at, std::string::npos);
           if (at != std::string::npos) b[at + 2] = '\x17';
           return b;
         }},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      ExpectOneAnswer(row.make(), d / "src");
    }
  }
}

// Guards a Russian name read from a damaged copy of its Unicode Path field: this system's backups
// carry the field in each local header and directory record; one changed byte of the directory's
// copy (its tag, length, version, CRC or name) restored "Отчёт №1.txt" under a garbled name or
// as "Отчёт №3.txt" over the user's file, with success. The local header's copy tells: the entry
// fails, nothing comes out under another name, and the update refuses the file alike.
TEST(OwnArchive, AUnicodePathFieldIsTakenOnlyWhereBothHeadersAgree) {
  Folder d;
  for (int i = 1; i <= 3; ++i) Put(d / ("src/Отчёт №" + std::to_string(i) + ".txt"), Text(2000 + 100 * i));
  {
    writerfixture::Writer w(d / "backup.zip", d / "src");
    ASSERT_EQ(w.zip.Compress(), 3);
  }
  const std::string backup = Slurp(d / "backup.zip");
  const size_t end = backup.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  const size_t directory = Le(backup, end + 16, 4);
  const std::string first = "Отчёт №1.txt";
  const size_t central = backup.find(first, directory);
  const size_t local = backup.find(first);
  ASSERT_NE(central, std::string::npos) << "no Unicode Path field in the directory";
  ASSERT_LT(local, directory) << "no Unicode Path field in the local header";
  ASSERT_EQ(Le(backup, central - 9, 2), 0x7075u);
  struct Row {
    std::string what;
    size_t at;
    char value;
  };
  const size_t field = central - 9;
  const size_t digit = central + first.find('1');
  const std::vector<Row> rows = {
      {"directory's tag", field, 'x'},
      {"directory's tag, high byte", field + 1, 'x'},
      {"directory's length", field + 2, static_cast<char>(backup[field + 2] - 1)},
      {"directory's version", field + 4, 2},
      {"directory's CRC", field + 5, static_cast<char>(backup[field + 5] ^ 1)},
      {"directory's CRC, last byte", field + 8, static_cast<char>(backup[field + 8] ^ 0x80)},
      {"directory's name, first byte", central, 'X'},
      {"directory's name turned into another file's", digit, '3'},
      {"local header's name turned into another file's", local + first.find('1'), '3'},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = backup;
    bytes[row.at] = row.value;
    ASSERT_NE(bytes, backup);
    ExpectOneAnswer(bytes, d / "src", "Отчёт №3.txt");
  }
}

// Each reason why a candidate is not the file's own archive, tripped alone by a fixture of its
// own: a member holds it in its data; records of a zip stand before it; records of a zip stand
// after it other than its own comment; its directory does not list its members as their local
// headers give them. The restore names the reason, and the update refuses the file alike.
TEST(OwnArchive, EachReasonHasItsRow) {
  Folder d;
  const std::string inner = MakeInner(d, "infozip");
  MakeSourceTree(d, "docs/old.zip", inner);
  const std::string backup = StoredZipLast(d, {"report.txt"});
  const size_t innerAt = backup.find(inner);
  ASSERT_NE(innerAt, std::string::npos);
  const size_t end = backup.rfind(std::string("PK\x05\x06", 4));
  struct Row {
    const char* reason;
    std::string bytes;
    const char* report;  // what the restore says of it
  };
  std::string renamed = backup;
  renamed[30] = 'R';  // the first local header's name, its directory record's left as it was
  const Row rows[] = {
      {"a member holds it in its data", backup.substr(0, innerAt + inner.size()),
       "the last end record lies inside the data of a member before it"},
      {"records of a zip stand before it", backup + Slurp(d / "inner.zip"),
       "another archive stands before its entries"},
      {"records of a zip stand after it other than its own comment", backup.substr(0, end + 22) + "PK\x03\x04 tail",
       "bytes that are not its comment follow the last end record"},
      {"its directory does not list its members as their local headers give them", renamed,
       "its local header names another file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    Folder t;
    Write(t / "backup.zip", row.bytes);
    Reader r(t / "backup.zip", t / "out");
    r.Extract();
    bool named = false;
    for (const auto& e : r.errors) named = named || e.ext.find(row.report) != std::string::npos;
    EXPECT_TRUE(named) << Describe(r.errors);
    ExpectOneAnswer(row.bytes, d / "src");
  }
}

// Guards salvage from a backup cut inside its central directory: every member is still whole in
// front of the cut, but those whose directory records were cut away were put in doubt and failed,
// although nothing but the end of the file follows them, and of a backup written with data
// descriptors (Info-ZIP into a pipe, bsdtar) nothing came back (7-Zip and bsdtar give back every
// one). A member sized in its descriptor is now measured by its data and checked against it.
// Each whole member now comes back under its own name with its own bytes, and the run still
// reports the damage.
TEST(Salvage, ABackupCutInsideItsDirectoryGivesBackEveryWholeMember) {
  Folder d;
  MakeSourceTree(d, "docs/old.zip", MakeInner(d, "infozip"));
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(d / "src")) files += e.is_regular_file() ? 1 : 0;
  for (const char* writer : {"tarvelo", "infozip", "python", "zip piped", "bsdtar"}) {
    const std::string backup = MakeBackup(d, writer, "docs/old.zip");
    const size_t end = backup.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    const size_t directory = Le(backup, end + 16, 4);
    const size_t second = backup.find(std::string("PK\x01\x02", 4), directory + 4);
    ASSERT_LT(second, end);
    struct Cut {
      const char* what;
      size_t at;
    };
    for (const Cut cut : {Cut{"at the directory", directory}, Cut{"inside the first record", directory + 20},
                          Cut{"at the second record", second}, Cut{"inside the second record", second + 50},
                          Cut{"in the middle", (directory + end) / 2}, Cut{"one byte before the end record", end - 1},
                          Cut{"at the end record", end}}) {
      SCOPED_TRACE(std::string(writer) + ", cut " + cut.what);
      Folder t;
      Write(t / "backup.zip", backup.substr(0, cut.at));
      Reader r(t / "backup.zip", t / "out");
      r.Extract();
      EXPECT_TRUE(r.Reported(E_BAD_FILE_HEADER)) << Describe(r.errors);
      ExpectPassedMeansIntact(r, t / "out", d / "src");
      int whole = 0;
      for (const auto& e : std::filesystem::recursive_directory_iterator(t / "out")) {
        if (!e.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(e.path(), t / "out").generic_string();
        EXPECT_EQ(Slurp(e.path()), Slurp(d / ("src/" + rel))) << rel;
        ++whole;
      }
      EXPECT_EQ(whole, files);
    }
  }
}

// Guards a walk led by a damaged size into a stored zip's data: the first member's packed size,
// enlarged to reach the stored zip's first local header, made the walk take the stored zip's
// members for the backup's, and its old report.txt came out. Deflated data that does not fill
// its packed size shows the size wrong: nothing the walk reaches through it is given back.
TEST(Salvage, AWalkTakesNothingADamagedSizeLeadsTo) {
  Folder d;
  const std::string inner = MakeInner(d, "infozip");
  MakeSourceTree(d, "docs/old.zip", inner);
  const std::string backup = StoredZipLast(d, {"docs/notes0.txt", "report.txt"});
  const size_t directory = Le(backup, backup.rfind(std::string("PK\x05\x06", 4)) + 16, 4);
  const size_t innerHeader = backup.find(inner);
  ASSERT_NE(innerHeader, std::string::npos);
  const size_t firstData = 30 + Le(backup, 26, 2) + Le(backup, 28, 2);
  std::string damaged = backup;
  SetLe(damaged, 18, 4, static_cast<uint32_t>(innerHeader - firstData));
  struct Row {
    const char* what;
    std::string bytes;
  };
  const size_t innerDirectory = innerHeader + inner.find(std::string("PK\x01\x02", 4));
  for (const Row& row : {Row{"cut at the directory", damaged.substr(0, directory)},
                         Row{"cut inside the directory", damaged.substr(0, directory + 30)},
                         Row{"cut at the stored zip's directory", damaged.substr(0, innerDirectory)}}) {
    SCOPED_TRACE(row.what);
    Folder t;
    Write(t / "backup.zip", row.bytes);
    Put(t / "out/report.txt", kUserReport);
    Reader r(t / "backup.zip", t / "out");
    r.Extract();
    EXPECT_TRUE(r.Reported(E_BAD_FILE_HEADER)) << Describe(r.errors);
    EXPECT_EQ(Slurp(t / "out/report.txt"), kUserReport);
    EXPECT_FALSE(std::filesystem::exists(t / "out/old-only.txt"));
    ExpectPassedMeansIntact(r, t / "out", d / "src");
  }
}

// Guards members sized in their data descriptors, read without a directory, whose descriptor is
// lost: their data has no known end, and an empty file must never pass for one. A local header
// whose CRC field held the complement of an empty file's CRC (all ones) let the empty output pass
// its check.
TEST(Salvage, AMemberWhoseDescriptorIsLostNeverComesOutEmpty) {
  Folder d;
  MakeSourceTree(d, "docs/old.zip", MakeInner(d, "infozip"));
  for (const char* writer : {"zip piped", "bsdtar"}) {
    const std::string backup = MakeBackup(d, writer, "docs/old.zip");
    const size_t directory = Le(backup, backup.rfind(std::string("PK\x05\x06", 4)) + 16, 4);
    // The last member sized in its descriptor, cut off before that descriptor.
    size_t last = std::string::npos;
    for (size_t at = backup.find(std::string("PK\x03\x04", 4)); at < directory;
         at = backup.find(std::string("PK\x03\x04", 4), at + 4))
      if ((Le(backup, at + 6, 2) & 8) != 0 && Le(backup, at + 18, 4) == 0) last = at;
    ASSERT_NE(last, std::string::npos);
    const size_t descriptor = backup.find(std::string("PK\x07\x08", 4), last);
    ASSERT_LT(descriptor, directory);
    for (const uint32_t localCrc : {0u, 0xFFFFFFFFu, 0x12345678u}) {
      SCOPED_TRACE(std::string(writer) + ", local CRC " + std::to_string(localCrc));
      std::string damaged = backup.substr(0, descriptor);
      SetLe(damaged, last + 14, 4, localCrc);
      Folder t;
      Write(t / "backup.zip", damaged);
      Reader r(t / "backup.zip", t / "out");
      r.Extract();
      EXPECT_TRUE(r.Reported(E_BAD_FILE_HEADER)) << Describe(r.errors);
      ExpectPassedMeansIntact(r, t / "out", d / "src");
    }
  }
  // One member alone, its descriptor lost, with what may follow its header.
  struct Row {
    const char* what;
    uint16_t method;
    std::string data;
  };
  for (const Row& row : {Row{"data that is no deflate stream", 8, std::string(64, '\xff')},
                         Row{"an empty deflate stream and junk", 8, std::string("\x03\x00", 2) + std::string(30, '\x11')},
                         Row{"stored bytes", 0, std::string(40, 'x')}, Row{"nothing", 8, ""}}) {
    for (const uint32_t localCrc : {0u, 0xFFFFFFFFu, 0x12345678u}) {
      SCOPED_TRACE(std::string(row.what) + ", local CRC " + std::to_string(localCrc));
      std::string header(30, '\0');
      SetLe(header, 0, 4, 0x04034B50u);
      SetLe(header, 4, 2, 20);
      SetLe(header, 6, 2, 8);
      SetLe(header, 8, 2, row.method);
      SetLe(header, 14, 4, localCrc);
      SetLe(header, 26, 2, 8);
      Folder t;
      Write(t / "backup.zip", header + "lost.txt" + row.data);
      Reader r(t / "backup.zip", t / "out");
      r.Extract();
      EXPECT_TRUE(r.Reported(E_BAD_FILE_HEADER)) << Describe(r.errors);
      EXPECT_FALSE(std::filesystem::exists(t / "out/lost.txt"));
    }
  }
}

}  // namespace
