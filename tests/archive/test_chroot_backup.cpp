// A backup inside a plain chroot, where the mount table leaves the root out or is not there at
// all: the run must find the volume of its archive and of its source like anywhere else. A child
// process makes its own mount namespace, mounts what the row names in a small tree, enters the
// tree with chroot and runs the writer; the archive and the reports come out through descriptors
// opened before. Runs as root only (chroot and mount).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/archive/writer_fixture.h"

namespace {

using namespace writerfixture;

constexpr int kNoNamespace = 77;

struct Mount {
  const char* source;
  const char* target;  // in the tree
  const char* type;
  unsigned long flags;
};

void putAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In the child: mounts, chroot, the run. Returns the exit status: the number of files added.
[[noreturn]] void backUpInChroot(const std::string& tree, const std::vector<Mount>& mounts, const std::string& source,
                                 int archiveOut, int reportsOut) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    ::_exit(kNoNamespace);
  }
  for (const Mount& m : mounts) {
    const std::string src = m.flags & MS_BIND ? tree + m.source : m.source;
    if (::mount(src.c_str(), (tree + m.target).c_str(), m.type, m.flags, nullptr) != 0) ::_exit(kNoNamespace);
  }
  if (::chroot(tree.c_str()) != 0 || ::chdir("/") != 0) ::_exit(kNoNamespace);
  int added = 0;
  {
    Writer w("/out/backup.zip", source);
    added = w.zip.Compress();
    std::string reports;
    for (const auto& r : w.errors) reports += std::to_string(r.code) + " " + r.file + " (" + r.ext + ")\n";
    putAll(reportsOut, reports);
    putAll(archiveOut, Slurp("/out/backup.zip"));
  }
  ::_exit(added);
}

TEST(ChrootBackup, ABackupInAChrootFindsItsVolumesWhateverTheMountTableHolds) {
  if (::geteuid() != 0) GTEST_SKIP() << "chroot and mount need root";
  struct Row {
    const char* what;
    std::vector<Mount> mounts;
    const char* source;
  };
  const std::vector<Row> rows = {
      {"no /proc: no mount table at all", {}, "/src"},
      {"/proc only: the root is not in the table", {{"proc", "/proc", "proc", 0}}, "/src"},
      {"the archive on a tmpfs mounted in the chroot",
       {{"proc", "/proc", "proc", 0}, {"tmpfs", "/out", "tmpfs", 0}},
       "/src"},
      {"the source through a bind mount whose name holds a blank",
       {{"proc", "/proc", "proc", 0}, {"/src", "/my src", nullptr, MS_BIND}},
       "/my src"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Folder d;
    const std::string tree = d / "tree";
    for (const char* folder : {"", "/proc", "/out", "/tmp", "/src", "/my src"}) {
      std::filesystem::create_directories(tree + folder);
    }
    Put(tree + "/src/a.txt", Text(3000));
    Put(tree + "/src/sub/b.txt", "bbb");
    const int archiveOut = ::open((d / "out.zip").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int reportsOut = ::open((d / "reports.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(archiveOut, 0);
    ASSERT_GE(reportsOut, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) backUpInChroot(tree, row.mounts, row.source, archiveOut, reportsOut);
    ::close(archiveOut);
    ::close(reportsOut);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 2) << Slurp(d / "reports.txt");
    EXPECT_EQ(Slurp(d / "reports.txt"), "");
    EXPECT_EQ(Shell("unzip -tq " + Q(d / "out.zip")), 0);
    const auto entries = EntriesOf(d / "out.zip");
    ASSERT_NE(Find(entries, "a.txt"), nullptr);
    EXPECT_EQ(Find(entries, "a.txt")->central.UnpackedSize, 3000u);
  }
}

}  // namespace
