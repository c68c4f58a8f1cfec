// A file system for tests that takes names without regard to letter case, as a vfat stick or a
// Windows share does: a pass-through over a backing folder in which every name is looked up
// case-insensitively (ASCII letters), and a new name is made as given.
// Usage: casefold_fs BACKING MOUNTPOINT (stays in the foreground until unmounted).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

std::string gBacking;

// The backing path of Path: each existing component under the case its folder holds it in.
std::string Backing(const char* Path) {
  std::string real = gBacking;
  std::string rest = Path;
  size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == '/') ++at;
    if (at >= rest.size()) break;
    const size_t end = rest.find('/', at);
    std::string name = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? rest.size() : end;
    if (DIR* d = ::opendir(real.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
          name = e->d_name;
          break;
        }
      }
      ::closedir(d);
    }
    real += "/" + name;
  }
  return real;
}

int Result(int r) { return r < 0 ? -errno : r; }

int GetAttr(const char* p, struct stat* st, fuse_file_info*) { return Result(::lstat(Backing(p).c_str(), st)); }
int Access(const char* p, int mask) { return Result(::access(Backing(p).c_str(), mask)); }
int ReadDir(const char* p, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  DIR* d = ::opendir(Backing(p).c_str());
  if (!d) return -errno;
  while (const dirent* e = ::readdir(d)) fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  ::closedir(d);
  return 0;
}
int MkDir(const char* p, mode_t m) { return Result(::mkdir(Backing(p).c_str(), m)); }
int Unlink(const char* p) { return Result(::unlink(Backing(p).c_str())); }
int RmDir(const char* p) { return Result(::rmdir(Backing(p).c_str())); }
int Rename(const char* from, const char* to, unsigned int flags) {
  return Result(::renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD, Backing(to).c_str(), flags));
}
int ChMod(const char* p, mode_t m, fuse_file_info*) { return Result(::chmod(Backing(p).c_str(), m)); }
int ChOwn(const char* p, uid_t u, gid_t g, fuse_file_info*) { return Result(::lchown(Backing(p).c_str(), u, g)); }
int Truncate(const char* p, off_t size, fuse_file_info* fi) {
  return Result(fi ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(Backing(p).c_str(), size));
}
int UTimeNs(const char* p, const timespec tv[2], fuse_file_info*) {
  return Result(::utimensat(AT_FDCWD, Backing(p).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}
int Open(const char* p, fuse_file_info* fi) {
  const int fd = ::open(Backing(p).c_str(), fi->flags);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}
int Create(const char* p, mode_t m, fuse_file_info* fi) {
  const int fd = ::open(Backing(p).c_str(), fi->flags, m);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}
int Read(const char*, char* buf, size_t n, off_t at, fuse_file_info* fi) {
  return Result(static_cast<int>(::pread(static_cast<int>(fi->fh), buf, n, at)));
}
int Write(const char*, const char* buf, size_t n, off_t at, fuse_file_info* fi) {
  return Result(static_cast<int>(::pwrite(static_cast<int>(fi->fh), buf, n, at)));
}
int Release(const char*, fuse_file_info* fi) { return Result(::close(static_cast<int>(fi->fh))); }
int FSync(const char*, int, fuse_file_info* fi) { return Result(::fsync(static_cast<int>(fi->fh))); }
// The backing inodes: one file has one number under every name it is looked up by. The kernel
// keeps no look-up of its own: it would hold each name as its own file, and one removed under
// one name would still stand under the others, which no case-insensitive file system does.
void* Init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->attr_timeout = 0;
  return nullptr;
}
int StatFs(const char* p, struct statvfs* st) { return Result(::statvfs(Backing(p).c_str(), st)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: casefold_fs BACKING MOUNTPOINT\n");
    return 2;
  }
  gBacking = argv[1];
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readdir = ReadDir;
  ops.mkdir = MkDir;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.rename = Rename;
  ops.chmod = ChMod;
  ops.chown = ChOwn;
  ops.truncate = Truncate;
  ops.utimens = UTimeNs;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.release = Release;
  ops.fsync = FSync;
  ops.statfs = StatFs;
  char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[2], nullptr};
  return fuse_main(4, args, &ops, nullptr);
}
