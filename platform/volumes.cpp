/*
 * Resolves a path either to a simulated drive or to a real mount, and answers the volume queries:
 * info, readiness, write protection, free space, drive type and label. A simulated drive is a
 * symbolic link that points at a disk folder. Each SimulatedDrive registers a DriveState in one
 * mutex-guarded registry, keyed by its own address. Ejecting a disk repoints the link at a missing
 * target. Labels and serials live in a map keyed by the disk folder's real path, so they follow
 * that folder across ejects. Real mounts come from /proc/self/mountinfo, or from text set by
 * SetMountTableText. The simulation hooks at the end read a drive's state to refuse opens, renames
 * and modes, and to cut writes short as a full disk would.
 */
#include "platform/volumes.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/files.h"

namespace platform {

namespace simulation {
// The number of registered drives. The constructor and destructor change it under the registry
// mutex. simulatedDriveOf reads it without the lock, so a process with no drives skips normalising
// and locking altogether.
std::atomic<int> driveCount{0};
}

namespace {

// --- paths -------------------------------------------------------------------------------

// Absolute, without ".", "..", empty components or a trailing '/'.
std::string lexicalNormal(const std::string& path) {
  // Works on the text only, so no link is followed. ".." drops the last kept part and stays at the
  // root. For example, "/a/b/../c/./" keeps the parts a and c and gives "/a/c".
  std::string abs = AbsolutePath(path.empty() ? "." : path);
  std::vector<std::string> parts;
  size_t i = 0;
  // The loop uses <= so that the part after the last '/' is taken too. Setting i past the end
  // stops it.
  while (i <= abs.size()) {
    size_t j = abs.find('/', i);
    if (j == std::string::npos) j = abs.size();
    std::string part = abs.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& p : parts) out += "/" + p;
  // A path that keeps no parts, such as "/" or "/..", comes out as "/".
  return out.empty() ? "/" : out;
}

// A prefix test on whole components. "/mnt/a" and "/mnt" itself lie under "/mnt", but "/mntx" does
// not. The root holds every absolute path.
bool isUnder(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// Empty when realpath fails, for example when the path is missing or a link dangles.
std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The real path of the nearest existing folder of a normalised absolute path.
std::string nearestExistingFolder(const std::string& normal) {
  // Walks up one component at a time, following links through stat, until it finds a folder. For
  // example, if only /media/usb exists, "/media/usb/new/f" gives the real path of /media/usb.
  std::string p = normal;
  for (;;) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return realPath(p);
    if (p == "/") return {};
    size_t slash = p.find_last_of('/');
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

// Reads the whole file, with "re" opening it close-on-exec. A file that cannot be opened gives "",
// the same as an empty file.
std::string readSmallFile(const std::string& path) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "re"), std::fclose);
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return out;
}


// --- the simulated drives ----------------------------------------------------------------

struct DiskMemo {
  std::string label;
  uint32_t serial = 0;
};

// Callers mostly get copies of this, taken under the lock. owner tells drives apart. The last
// three flags are read only by the simulation hooks.
struct DriveState {
  const SimulatedDrive* owner = nullptr;
  std::string path;       // normalised; the symbolic link
  int64_t capacity = 0;
  bool hasDisk = false;
  std::string diskReal;   // real path of the disk folder in the drive
  bool writeProtected = false;
  bool fullOnlyAtClose = false;
  bool modesRefused = false;
};

// The one registry of simulated drives, and the labels and serials of every disk folder seen,
// kept by real path so that a disk put back is the disk that was taken out.
struct Registry {
  // The mutex guards both drives and disks. disks is keyed by the real path of a disk folder.
  std::mutex mutex;
  std::vector<DriveState> drives;
  std::map<std::string, DiskMemo> disks;
};
Registry& registry() {
  static Registry r;
  return r;
}

// The pointer into drives stays valid only while the mutex is held and nothing is added or erased.
DriveState* stateOf(Registry& r, const SimulatedDrive* owner) {
  for (auto& d : r.drives) {
    if (d.owner == owner) return &d;
  }
  return nullptr;
}

// The drive that path lies in: under its link, or (once resolved) under its disk's folder.
std::optional<DriveState> simulatedDriveOf(const std::string& path) {
  // Drives are counted before registration, so a path may be checked during construction.
  if (simulation::driveCount.load(std::memory_order_relaxed) == 0) return std::nullopt;
  std::string normal = lexicalNormal(path);
  {
    // First pass, by the link's own path: a path under an ejected drive still resolves to it,
    // although its link dangles.
    std::lock_guard lock(registry().mutex);
    for (auto& d : registry().drives) {
      if (isUnder(normal, d.path)) return d;
    }
  }
  // Second pass, by real path: a file reached through the disk folder itself, or through another
  // link to it, still belongs to the drive. The lock is dropped while stat walks the path.
  std::string real = nearestExistingFolder(normal);
  std::lock_guard lock(registry().mutex);
  for (auto& d : registry().drives) {
    if (d.hasDisk && !real.empty() && isUnder(real, d.diskReal)) return d;
  }
  return std::nullopt;
}

// Sums the sizes of regular files below folder, at most 64 levels deep. Links are not followed
// (AT_SYMLINK_NOFOLLOW), so nothing outside the folder is counted. A folder that cannot be read
// adds 0. These are apparent sizes, not allocated blocks.
int64_t bytesUnder(const std::string& folder, int depth = 0) {
  if (depth > 64) return 0;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  int64_t sum = 0;
  while (dirent* e = ::readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      sum += st.st_size;
    } else if (S_ISDIR(st.st_mode)) {
      sum += bytesUnder(folder + "/" + e->d_name, depth + 1);
    }
  }
  return sum;
}

bool makeFolders(const std::string& path) {
  std::string acc;
  for (size_t i = 0; i <= path.size(); ++i) {
    // Tries mkdir on each prefix that ends before a '/', and on the whole path, ignoring errors
    // such as EEXIST. For "/a/b" it tries "/a", then "/a/b". Success is judged only by the final
    // stat.
    if ((i == path.size() || path[i] == '/') && !acc.empty()) ::mkdir(acc.c_str(), 0777);
    if (i < path.size()) acc += path[i];
  }
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces the link atomically, so a reader sees the old disk or the new one, never none.
void pointLink(const std::string& link, const std::string& target) {
  // The new link is made under a side name, and rename replaces the old link in one step. A side
  // name left behind by an earlier failure is removed first. On failure the side name is removed
  // and runtime_error carries the errno text.
  std::string tmp = link + ".relink";
  ::unlink(tmp.c_str());
  if (::symlink(target.c_str(), tmp.c_str()) != 0 || ::rename(tmp.c_str(), link.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    throw std::runtime_error("simulated drive " + link + ": " + std::strerror(e));
  }
}

// --- the mount table ---------------------------------------------------------------------

std::string unescapeMount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // mountinfo writes space, tab, newline and backslash as a backslash and three octal digits.
    // For example, "\040" gives (0*64)+(4*8)+0 = 32, a space. The first digit is at most 3, so the
    // value fits in a byte.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Matches a whole comma-separated item only. "ro" is found in "rw,ro" but not in
// "errors=remount-ro". An empty list finds nothing.
bool hasOption(const std::string& list, const std::string& name) {
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(',', i);
    if (j == std::string::npos) j = list.size();
    if (list.compare(i, j - i, name) == 0 && j - i == name.size()) return true;
    i = j + 1;
  }
  return false;
}

// When text is set, it replaces /proc/self/mountinfo for every parse.
struct MountTableOverride {
  std::mutex mutex;
  std::optional<std::string> text;
};
MountTableOverride& mountTableOverride() {
  static MountTableOverride o;
  return o;
}

// The table is read again on every call, so mounts made meanwhile are seen. The override is copied
// out under its lock.
std::string mountTableText() {
  {
    auto& o = mountTableOverride();
    std::lock_guard lock(o.mutex);
    if (o.text) return *o.text;
  }
  return readSmallFile("/proc/self/mountinfo");
}

// "/dev/NAME" of a block device by its number, as the kernel names it; empty when there is none.
std::string blockDeviceName(uint32_t major, uint32_t minor) {
  // Major 0 means an anonymous device, with no block device behind it. For example, a uevent
  // holding "DEVNAME=sda1" gives "/dev/sda1". The 8 skips the length of "DEVNAME=".
  if (major == 0) return {};
  const std::string uevent =
      readSmallFile("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + "/uevent");
  const size_t at = uevent.find("DEVNAME=");
  if (at == std::string::npos) return {};
  const size_t end = uevent.find('\n', at);
  return "/dev/" + uevent.substr(at + 8, end == std::string::npos ? std::string::npos : end - at - 8);
}

// The root as the file system itself tells it: its device number and its statfs. The mount
// table leaves the root out where it was mounted outside the process's view (a chroot, some
// containers), or is not there at all (no /proc).
std::optional<MountEntry> rootFromFileSystem() {
  // Options stay empty. The type name comes from the statfs magic number, so an unknown system
  // gets its hex number as its name.
  struct stat st;
  struct statfs sf;
  if (::stat("/", &st) != 0 || ::statfs("/", &sf) != 0) return std::nullopt;
  MountEntry m;
  m.major = ::major(st.st_dev);
  m.minor = ::minor(st.st_dev);
  m.root = "/";
  m.mountPoint = "/";
  m.fsType = FileSystemKindOf(static_cast<uint64_t>(sf.f_type)).name;
  m.source = blockDeviceName(m.major, m.minor);
  m.readOnly = (sf.f_flags & ST_RDONLY) != 0;
  return m;
}

// The mount that holds a real folder: the longest mount point above it, the later of equals
// (a later mount on the same point hides the earlier); else the root, which holds every folder.
std::optional<MountEntry> mountOf(const std::string& realFolder) {
  // The longest mount point that holds the folder wins. For "/home/u/usb/x" with "/", "/home" and
  // "/home/u/usb" mounted, that is "/home/u/usb". With >=, a later line for the same point
  // replaces an earlier one.
  std::optional<MountEntry> best;
  for (auto& m : ParseMountInfo(mountTableText())) {
    if (!isUnder(realFolder, m.mountPoint)) continue;
    if (!best || m.mountPoint.size() >= best->mountPoint.size()) best = m;
  }
  // Reached when no table line holds the folder, including when the table is empty or cannot be
  // read.
  return best ? best : rootFromFileSystem();
}

bool deviceIsRemovable(uint32_t major, uint32_t minor) {
  if (major == 0) return false;  // no block device behind the mount
  std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::string flag = readSmallFile(base + "/removable");
  // A partition has no removable flag of its own, so its parent disk's flag is read instead. In
  // sysfs the partition's real node lies inside the disk's node.
  if (flag.empty()) flag = readSmallFile(realPath(base) + "/../removable");  // a partition
  return !flag.empty() && flag[0] == '1';
}

// udev writes unsafe bytes of a label as "\xNN".
std::string unescapeUdev(const std::string& s) {
  // For example, "MY\x20DISK" gives "MY DISK". A backslash that is not followed by x and two hex
  // digits is kept as it is.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The name of the link in /dev/disk/<kind> that points at the device, or empty.
std::string diskLinkName(const char* kind, uint32_t major, uint32_t minor) {
  // Each entry is stat'ed through its link, and its device number is compared with the mount's.
  // The first match gives the entry's name. Entries starting with '.' are skipped.
  std::string folder = std::string("/dev/disk/") + kind;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return {};
  while (dirent* e = ::readdir(dir.get())) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    if (::fstatat(dirfd(dir.get()), e->d_name, &st, 0) != 0 || !S_ISBLK(st.st_mode)) continue;
    if (::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor) return e->d_name;
  }
  return {};
}

bool isFatFamily(const std::string& fsType) { return fsType == "vfat" || fsType == "msdos" || fsType == "exfat"; }

// A FAT volume id as udev names it: "1234-ABCD", the high word first.
std::optional<uint32_t> fatVolumeId(const std::string& uuid) {
  // Case-insensitive. Digits are read left to right, skipping the dash, so "1234-abcd" gives
  // 0x1234ABCD. Anything else, such as a 36-character UUID of ext4, gives nullopt.
  if (uuid.size() != 9 || uuid[4] != '-') return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < 9; ++i) {
    if (i == 4) continue;
    int c = std::toupper(static_cast<unsigned char>(uuid[i]));
    if (c >= '0' && c <= '9') {
      v = v * 16 + static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      v = v * 16 + static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return v;
}

// Only a block device from which a full 512 bytes can be read at offset 0 is parsed. Any failure
// to open, stat or read gives nullopt.
std::optional<FatBootInfo> readBootSector(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  uint8_t sector[512];
  bool ok = ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) && ::pread(fd, sector, sizeof sector, 0) == 512;
  ::close(fd);
  return ok ? ParseFatBootSector(sector, sizeof sector) : std::nullopt;
}

// Fills the label and serial in a fixed order. The label comes from the by-label link first. For
// the FAT family, the serial comes from the by-uuid link. The boot sector fills whichever of the
// two is still missing. The FS_IOC_GETFSLABEL ioctl fills a label that is still empty. Only then
// is a serial derived.
void fillLabelAndSerial(const MountEntry& m, VolumeInfo& v) {
  bool haveSerial = false;
  bool fromDevice = m.source.rfind("/dev/", 0) == 0;
  v.label = unescapeUdev(diskLinkName("by-label", m.major, m.minor));
  if (isFatFamily(m.fsType)) {
    if (auto id = fatVolumeId(diskLinkName("by-uuid", m.major, m.minor))) {
      v.serial = *id;
      haveSerial = true;
    }
    // Only a source named under /dev is opened as a device; a network or pseudo source is never
    // read.
    if ((v.label.empty() || !haveSerial) && fromDevice) {
      if (auto boot = readBootSector(m.source)) {
        if (v.label.empty()) v.label = boot->label;
        if (!haveSerial) v.serial = boot->serial;
        haveSerial = true;
      }
    }
  }
  if (v.label.empty() && fromDevice) {
    int fd = ::open(m.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      char buf[FSLABEL_MAX] = {};
      if (::ioctl(fd, FS_IOC_GETFSLABEL, buf) == 0) v.label.assign(buf, strnlen(buf, sizeof buf));
      ::close(fd);
    }
  }
  if (!haveSerial) {
    // No volume id: a number that stays the same for the file system while it is mounted
    // (ext4 and btrfs derive f_fsid from their UUID, so there it survives a remount).
    struct statvfs sv;
    // If statvfs fails or gives an f_fsid of 0, the device number is mixed into a value instead.
    uint64_t id = ::statvfs(m.mountPoint.c_str(), &sv) == 0 ? static_cast<uint64_t>(sv.f_fsid) : 0;
    if (id == 0) id = (static_cast<uint64_t>(m.major) << 20) ^ m.minor ^ 0x5A5A0000u;
    // Folds 64 bits into 32 by XOR. For example, 0x0000000100000002 gives 0x00000003.
    v.serial = static_cast<uint32_t>(id ^ (id >> 32));
  }
}

// What a path resolves to: a simulated drive, a mount, or nothing.
struct Resolved {
  // At most one of simulated and mount is set. root is the drive's link path or the mount point,
  // and empty when neither is found.
  std::optional<DriveState> simulated;
  std::optional<MountEntry> mount;
  std::string root;
};

Resolved resolve(const std::string& path) {
  Resolved r;
  // Simulated drives are checked before mounts, so a drive's link is never taken for the mount
  // that holds it.
  if ((r.simulated = simulatedDriveOf(path))) {
    r.root = r.simulated->path;
    return r;
  }
  std::string real = nearestExistingFolder(lexicalNormal(path));
  if (!real.empty()) r.mount = mountOf(real);
  if (r.mount) r.root = r.mount->mountPoint;
  return r;
}

int64_t simulatedFree(const DriveState& d) {
  // Clamped at 0: a disk filled past its capacity, as fullOnlyAtClose allows, reports no room
  // rather than a negative number.
  int64_t free = d.capacity - bytesUnder(d.diskReal);
  return free < 0 ? 0 : free;
}

}  // namespace

// --- mount table and boot sector -----------------------------------------------------------

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> f;
    size_t i = pos;
    // Splits on single spaces. j > i drops the empty fields that runs of spaces would give, and
    // also a trailing space.
    while (i < end) {
      size_t j = text.find(' ', i);
      if (j == std::string::npos || j > end) j = end;
      if (j > i) f.push_back(text.substr(i, j - i));
      i = j + 1;
    }
    pos = end + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    // The optional fields start at index 6 and end at "-". A line needs "-" followed by at least a
    // type and a source, or it is skipped. For example, "36 35 98:0 /mnt1 /mnt2 rw,noatime
    // master:1 - ext3 /dev/root rw" gives dash 7, type ext3 and source /dev/root.
    if (f.size() < 6 || dash + 3 > f.size()) continue;
    MountEntry m;
    unsigned maj = 0, min = 0;
    if (std::sscanf(f[2].c_str(), "%u:%u", &maj, &min) != 2) continue;
    m.major = maj;
    m.minor = min;
    m.root = unescapeMount(f[3]);
    m.mountPoint = unescapeMount(f[4]);
    // A line without a major:minor pair, or with a mount point that is not absolute, is skipped.
    if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
    m.options = f[5];
    m.fsType = unescapeMount(f[dash + 1]);
    m.source = unescapeMount(f[dash + 2]);
    std::string super = dash + 3 < f.size() ? f[dash + 3] : std::string();
    // Read-only when either the mount's own options or the superblock's options hold "ro".
    m.readOnly = hasOption(m.options, "ro") || hasOption(super, "ro");
    out.push_back(std::move(m));
  }
  return out;
}

uint8_t DriveTypeOfMount(const std::string& fsType, const std::string& source, bool removableDevice) {
  // Network file system types are checked first, so a network mount is remote whatever device
  // number it has.
  static const char* const network[] = {"nfs",       "nfs4",   "cifs",      "smb3",       "smbfs",
                                        "ncpfs",     "9p",     "afs",       "ceph",       "glusterfs",
                                        "fuse.glusterfs", "sshfs", "fuse.sshfs", "fuse.rclone", "davfs",
                                        "fuse.davfs2", "fuse.smbnetfs", "lustre", "gfs2", "ocfs2"};
  for (const char* n : network) {
    if (fsType == n) return kDriveRemote;
  }
  if (fsType == "tmpfs" || fsType == "ramfs") return kDriveRamDisk;
  if (fsType == "iso9660" || fsType == "udf") return kDriveCdRom;
  // The last path component of the source. A source without '/' gives npos+1 = 0, so the whole
  // string is used.
  std::string dev = source.substr(source.find_last_of('/') + 1);
  auto digitAfter = [&](size_t n) { return dev.size() > n && std::isdigit(static_cast<unsigned char>(dev[n])); };
  // Only a /dev source named "sr" or "scd" followed by a digit counts as an optical drive. For
  // example, "/dev/sr0" does, "/dev/srx" does not.
  if (source.rfind("/dev/", 0) == 0 &&
      ((dev.rfind("sr", 0) == 0 && digitAfter(2)) || (dev.rfind("scd", 0) == 0 && digitAfter(3)))) {
    return kDriveCdRom;
  }
  if (removableDevice) return kDriveRemovable;
  return kDriveFixed;
}

std::optional<FatBootInfo> ParseFatBootSector(const uint8_t* data, size_t size) {
  // Requires the two trailer bytes at 510 and 511. Then requires a sector size of 512, 1024, 2048
  // or 4096, sectors per cluster that are a power of two, and nonzero values at 14 and 16.
  // Anything else gives nullopt.
  if (!data || size < 512 || data[510] != 0x55 || data[511] != 0xAA) return std::nullopt;
  auto le16 = [&](size_t at) { return static_cast<uint32_t>(data[at] | (data[at + 1] << 8)); };
  // Little-endian words: le32 joins le16 at `at` (low) and le16 at at+2 (high).
  auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
  uint32_t bytesPerSector = le16(11);
  uint32_t sectorsPerCluster = data[13];
  if ((bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096) ||
      sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0 || data[16] == 0 ||
      le16(14) == 0) {
    return std::nullopt;  // reserved sectors and FAT count are never 0 on FAT
  }
  // FAT32 keeps its 16-bit FAT size 0 and its extended fields 28 bytes further on.
  size_t ext = le16(22) == 0 ? 64 : 36;
  uint8_t signature = data[ext + 2];
  if (signature != 0x29 && signature != 0x28) return std::nullopt;
  FatBootInfo info;
  info.serial = le32(ext + 3);
  if (signature == 0x29) {  // 0x28 carries the volume id but no label
    std::string label(reinterpret_cast<const char*>(data + ext + 7), 11);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
    if (label == "NO NAME") label.clear();
    // Bytes outside ASCII are read as CP866.
    info.label = IsAscii(label) ? label : Cp866ToUtf8(label);
  }
  return info;
}

// Setting nullopt goes back to reading /proc/self/mountinfo.
void SetMountTableText(std::optional<std::string> text) {
  auto& o = mountTableOverride();
  std::lock_guard lock(o.mutex);
  o.text = std::move(text);
}

FileSystemKind FileSystemKindOf(uint64_t magic) {
  // The pseudo file systems give their files a nominal size (0, or a page) whatever they hold.
  struct Known {
    uint64_t magic;
    const char* name;
    bool keepsSizes;
  };
  static constexpr Known known[] = {
      {EXT4_SUPER_MAGIC, "ext4", true},  // ext2 and ext3 share the number
      {XFS_SUPER_MAGIC, "xfs", true},
      {BTRFS_SUPER_MAGIC, "btrfs", true},
      {0x2fc12fc1, "zfs", true},
      {F2FS_SUPER_MAGIC, "f2fs", true},
      {TMPFS_MAGIC, "tmpfs", true},
      {RAMFS_MAGIC, "ramfs", true},
      {OVERLAYFS_SUPER_MAGIC, "overlay", true},
      {SQUASHFS_MAGIC, "squashfs", true},
      {MSDOS_SUPER_MAGIC, "vfat", true},
      {EXFAT_SUPER_MAGIC, "exfat", true},
      {0x5346544e, "ntfs", true},
      {ISOFS_SUPER_MAGIC, "iso9660", true},
      {UDF_SUPER_MAGIC, "udf", true},
      {NFS_SUPER_MAGIC, "nfs", true},
      {SMB2_SUPER_MAGIC, "smb3", true},
      {CIFS_SUPER_MAGIC, "cifs", true},
      {V9FS_MAGIC, "9p", true},
      {FUSE_SUPER_MAGIC, "fuse", true},
      {PROC_SUPER_MAGIC, "proc", false},
      {SYSFS_MAGIC, "sysfs", false},
      {DEBUGFS_MAGIC, "debugfs", false},
      {TRACEFS_MAGIC, "tracefs", false},
      {SECURITYFS_MAGIC, "securityfs", false},
      {0x62656570, "configfs", false},
      {CGROUP_SUPER_MAGIC, "cgroup", false},
      {CGROUP2_SUPER_MAGIC, "cgroup2", false},
      {PSTOREFS_MAGIC, "pstore", false},
      {EFIVARFS_MAGIC, "efivarfs", false},
      {BPF_FS_MAGIC, "bpf", false},
      {SELINUX_MAGIC, "selinuxfs", false},
      {SMACK_MAGIC, "smackfs", false},
  };
  for (const Known& k : known) {
    // Only the low 32 bits are compared, so a magic whose upper bits are set, as a sign-extended
    // f_type, still matches.
    if (k.magic == (magic & 0xFFFFFFFFu)) return {k.name, k.keepsSizes};
  }
  char hex[24];
  // An unknown system is named by its hex number, such as "0x1234", and is taken to keep its
  // files' sizes.
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(magic));
  return {hex, true};
}

// --- volume queries ------------------------------------------------------------------------

std::string VolumeRoot(const std::string& path) { return resolve(path).root; }

std::optional<VolumeInfo> QueryVolume(const std::string& path) {
  Resolved r = resolve(path);
  VolumeInfo v;
  // A simulated drive always presents as a removable FAT disk with 255-character names. Its label
  // and serial come from the memo of its disk folder, or are empty and 0 when none was stored.
  if (r.simulated) {
    const DriveState& d = *r.simulated;
    if (!d.hasDisk) {
      errno = ENOMEDIUM;
      return std::nullopt;
    }
    DiskMemo memo;
    {
      std::lock_guard lock(registry().mutex);
      auto it = registry().disks.find(d.diskReal);
      if (it != registry().disks.end()) memo = it->second;
    }
    v.root = d.path;
    v.device = d.diskReal;
    v.fsType = "FAT";
    v.label = memo.label;
    v.serial = memo.serial;
    v.maxNameLength = 255;
    v.fsFlags = kFsCasePreserved | kFsUnicodeOnDisk | (d.writeProtected ? kFsReadOnlyVolume : 0u);
    v.driveType = kDriveRemovable;
    v.readOnly = d.writeProtected;
    v.simulated = true;
    return v;
  }
  if (!r.mount) {
    errno = ENOENT;
    return std::nullopt;
  }
  const MountEntry& m = *r.mount;
  struct statvfs sv;
  // On failure, errno is the one that statvfs set.
  if (::statvfs(m.mountPoint.c_str(), &sv) != 0) return std::nullopt;
  v.root = m.mountPoint;
  v.device = m.source;
  v.fsType = m.fsType;
  v.maxNameLength = static_cast<uint32_t>(sv.f_namemax);
  v.readOnly = m.readOnly || (sv.f_flag & ST_RDONLY) != 0;
  v.driveType = DriveTypeOfMount(m.fsType, m.source, deviceIsRemovable(m.major, m.minor));
  // Only the FAT family and iso9660 are reported as case-insensitive.
  v.fsFlags = isFatFamily(m.fsType) || m.fsType == "iso9660" ? kFsCasePreserved | kFsUnicodeOnDisk
                                                             : kFsCaseSensitive | kFsCasePreserved | kFsUnicodeOnDisk;
  if (v.readOnly) v.fsFlags |= kFsReadOnlyVolume;
  fillLabelAndSerial(m, v);
  return v;
}

bool VolumeReady(const std::string& path) {
  Resolved r = resolve(path);
  if (r.simulated) {
    if (!r.simulated->hasDisk) errno = ENOMEDIUM;
    return r.simulated->hasDisk;
  }
  // errno is set before the statvfs check: without a mount, the && stops before statvfs is called.
  if (!r.mount) errno = ENOENT;
  struct statvfs sv;
  return r.mount && ::statvfs(r.mount->mountPoint.c_str(), &sv) == 0;
}

bool VolumeWriteProtected(const std::string& path) {
  Resolved r = resolve(path);
  std::string root;
  if (r.simulated) {
    // A drive with no disk answers false; VolumeReady is what reports the missing disk.
    if (!r.simulated->hasDisk) return false;  // not ready is another answer
    if (r.simulated->writeProtected) return true;
    root = r.simulated->path;
  } else if (r.mount) {
    struct statvfs sv;
    if (r.mount->readOnly || (::statvfs(r.mount->mountPoint.c_str(), &sv) == 0 && (sv.f_flag & ST_RDONLY))) return true;
    root = r.mount->mountPoint;
  } else {
    return false;
  }
  // Probes by making and removing a file at the volume's root. On a simulated drive this goes
  // through the link into the disk folder. If mkstemp fails, only EROFS counts as protected;
  // EACCES and others answer false. A file that was made but cannot be removed counts as
  // protected.
  std::string templ = root + (root.back() == '/' ? "" : "/") + "qrnXXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return errno == EROFS;
  ::close(fd);
  return ::unlink(name.data()) != 0;
}

void VolumeSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes) {
  // -1 for both stays when the volume is unknown or has no disk.
  freeBytes = totalBytes = -1;
  Resolved r = resolve(path);
  if (r.simulated) {
    if (!r.simulated->hasDisk) return;
    totalBytes = r.simulated->capacity;
    freeBytes = simulatedFree(*r.simulated);
    return;
  }
  struct statvfs sv;
  if (!r.mount || ::statvfs(r.mount->mountPoint.c_str(), &sv) != 0) return;
  // f_bavail is the room open to unprivileged users, which can be less than f_bfree. For example,
  // 1000 blocks of 4096 bytes give 4,096,000 bytes.
  freeBytes = static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
  totalBytes = static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize);
}

uint8_t VolumeDriveType(const std::string& path) {
  Resolved r = resolve(path);
  if (r.simulated) return kDriveRemovable;
  // Nothing resolved, not even a mount holding the nearest folder.
  if (!r.mount) return kDriveNoRootDir;
  return DriveTypeOfMount(r.mount->fsType, r.mount->source, deviceIsRemovable(r.mount->major, r.mount->minor));
}

bool SetVolumeLabel(const std::string& path, const std::string& label) {
  Resolved r = resolve(path);
  if (r.simulated) {
    // Works on the registry's live state under the lock, not on the copy from resolve. A drive
    // destroyed meanwhile, or one whose disk was ejected, gives ENOMEDIUM.
    std::lock_guard lock(registry().mutex);
    DriveState* d = stateOf(registry(), r.simulated->owner);
    if (!d || !d->hasDisk) {
      errno = ENOMEDIUM;
      return false;
    }
    if (d->writeProtected) {
      errno = EROFS;
      return false;
    }
    if (label.size() > SimulatedDrive::kMaxLabel) {
      errno = EINVAL;
      return false;
    }
    // Stored by the disk's real path, so the label goes with that folder and returns when it is
    // put back in.
    registry().disks[d->diskReal].label = label;
    return true;
  }
  // Only a removable disk is ever relabelled: a fixed or shared volume is not the engine's.
  if (!r.mount || DriveTypeOfMount(r.mount->fsType, r.mount->source,
                                   deviceIsRemovable(r.mount->major, r.mount->minor)) != kDriveRemovable) {
    errno = EPERM;
    return false;
  }
  // One byte of the buffer must stay free for the terminating NUL.
  if (label.size() >= FSLABEL_MAX) {
    errno = EINVAL;
    return false;
  }
  int fd = ::open(r.mount->mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[FSLABEL_MAX] = {};
  std::memcpy(buf, label.data(), label.size());
  bool ok = ::ioctl(fd, FS_IOC_SETFSLABEL, buf) == 0;
  // errno is saved across close, which could overwrite it.
  int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

// --- simulated drives ----------------------------------------------------------------------

SimulatedDrive::SimulatedDrive(const std::string& path, int64_t capacity, const std::string& label, uint32_t serial,
                               const std::string& diskFolder)
    : path_(lexicalNormal(path)), capacity_(capacity) {
  struct stat st;
  // A link already at the path is allowed and is replaced by InsertDisk. Any other file or folder
  // there is refused.
  if (::lstat(path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    throw std::runtime_error("simulated drive " + path_ + ": the path exists and is no link");
  }
  {
    std::lock_guard lock(registry().mutex);
    for (auto& d : registry().drives) {
      // Refused both ways: a drive inside another's path, or one that contains another.
      if (isUnder(path_, d.path) || isUnder(d.path, path_)) {
        throw std::runtime_error("simulated drive " + path_ + ": overlaps " + d.path);
      }
    }
    DriveState d;
    d.owner = this;
    d.path = path_;
    d.capacity = capacity;
    registry().drives.push_back(d);
    simulation::driveCount.fetch_add(1);
  }
  // Without a disk folder, the disk is path_ + ".disk". If the disk cannot be set up, the
  // registration is undone, so no state is left whose owner is this object.
  try {
    InsertDisk(diskFolder.empty() ? path_ + ".disk" : diskFolder, label, serial);
  } catch (...) {
    std::lock_guard lock(registry().mutex);
    auto& v = registry().drives;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it->owner == this) {
        v.erase(it);
        break;
      }
    }
    simulation::driveCount.fetch_sub(1);
    throw;
  }
}

// Unregisters the drive, then removes its link only if a link is still there. The disk folder, its
// files and its memo stay.
SimulatedDrive::~SimulatedDrive() {
  std::lock_guard lock(registry().mutex);
  auto& v = registry().drives;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->owner == this) {
      v.erase(it);
      break;
    }
  }
  simulation::driveCount.fetch_sub(1);
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path_.c_str());
}

void SimulatedDrive::InsertDisk(const std::string& folder, const std::string& label, uint32_t serial,
                                bool writeProtected) {
  // Replaces any memo of this folder with label and serial, then shares ReinsertDisk's steps.
  std::string normal = lexicalNormal(folder);
  if (!makeFolders(normal)) throw std::runtime_error("simulated disk " + normal + ": cannot be made");
  {
    std::lock_guard lock(registry().mutex);
    registry().disks[realPath(normal)] = DiskMemo{label, serial};
  }
  ReinsertDisk(normal, writeProtected);
}

void SimulatedDrive::ReinsertDisk(const std::string& folder, bool writeProtected) {
  std::string normal = lexicalNormal(folder);
  if (!makeFolders(normal)) throw std::runtime_error("simulated disk " + normal + ": cannot be made");
  std::string real = realPath(normal);
  // A disk folder under the drive's own path would lie inside the link that points at it.
  if (isUnder(real, path_)) throw std::runtime_error("simulated disk " + real + ": lies inside its drive");
  // The link is repointed before the registry changes, so for a moment the state still shows the
  // previous disk.
  pointLink(path_, real);
  std::lock_guard lock(registry().mutex);
  DriveState* d = stateOf(registry(), this);
  d->hasDisk = true;
  d->diskReal = real;
  d->writeProtected = writeProtected;
  // try_emplace keeps an existing memo. A folder put back with ReinsertDisk keeps the label and
  // serial it had, and an unseen one gets an empty label and 0.
  registry().disks.try_emplace(real);
}

void SimulatedDrive::EjectDisk() {
  // A dangling link: the drive's path is there, nothing can be opened or made under it.
  pointLink(path_, path_ + ".no-disk");
  std::lock_guard lock(registry().mutex);
  DriveState* d = stateOf(registry(), this);
  // The disk's memo stays, so a later ReinsertDisk of the same folder restores its label and
  // serial. Write protection is cleared along with the disk.
  d->hasDisk = false;
  d->diskReal.clear();
  d->writeProtected = false;
}

void SimulatedDrive::SetWriteProtected(bool on) {
  std::lock_guard lock(registry().mutex);
  // Applies whether or not a disk is in. Each hook reads it on its next call.
  stateOf(registry(), this)->writeProtected = on;
}

void SimulatedDrive::SetFullOnlyAtClose(bool on) {
  std::lock_guard lock(registry().mutex);
  stateOf(registry(), this)->fullOnlyAtClose = on;
}

void SimulatedDrive::SetModesRefused(bool on) {
  std::lock_guard lock(registry().mutex);
  stateOf(registry(), this)->modesRefused = on;
}

bool SimulatedDrive::HasDisk() const {
  std::lock_guard lock(registry().mutex);
  // stateOf is dereferenced unchecked, which holds because the drive stays registered from
  // construction to destruction.
  return stateOf(registry(), this)->hasDisk;
}

std::string SimulatedDrive::DiskFolder() const {
  std::lock_guard lock(registry().mutex);
  return stateOf(registry(), this)->diskReal;
}

std::string SimulatedDrive::Label() const {
  std::lock_guard lock(registry().mutex);
  DriveState* d = stateOf(registry(), this);
  if (!d->hasDisk) return {};
  // operator[] adds an empty memo for a disk folder that has none.
  return registry().disks[d->diskReal].label;
}

uint32_t SimulatedDrive::Serial() const {
  std::lock_guard lock(registry().mutex);
  DriveState* d = stateOf(registry(), this);
  if (!d->hasDisk) return 0;
  return registry().disks[d->diskReal].serial;
}

int64_t SimulatedDrive::UsedBytes() const {
  // The folder is copied under the lock, and the walk runs without it.
  std::string disk = DiskFolder();
  return disk.empty() ? 0 : bytesUnder(disk);
}

// --- the hooks of OpenFile and WriteFile ---------------------------------------------------

namespace simulation {

// It takes no open mode: an ejected drive refuses every path under it with ENOMEDIUM, and a
// protected drive refuses every path with EROFS. Paths outside all drives give 0.
int OpenRefusal(const std::string& path) {
  auto d = simulatedDriveOf(path);
  if (!d) return 0;
  if (!d->hasDisk) return ENOMEDIUM;
  return d->writeProtected ? EROFS : 0;
}

int RenameRefusal(const std::string& from, const std::string& to) {
  const auto a = simulatedDriveOf(from);
  const auto b = simulatedDriveOf(to);
  if (!a && !b) return 0;
  // A rename that crosses a drive's boundary, from a drive to elsewhere or between two drives,
  // gives EXDEV. A rename within one drive, or with both paths outside all drives, gives 0.
  return a && b && a->owner == b->owner ? 0 : EXDEV;
}

namespace {

// The drive whose disk holds the file open as fd.
std::optional<DriveState> driveOfDescriptor(int fd) {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  // /proc/self/fd gives the file's real path, so it is matched against the disk folder and not the
  // link. Without /proc, or for a path longer than the buffer, no drive is found.
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string file(buf, static_cast<size_t>(n));
  std::lock_guard lock(registry().mutex);
  for (const auto& d : registry().drives) {
    if (d.hasDisk && isUnder(file, d.diskReal)) return d;
  }
  return std::nullopt;
}

}  // namespace

int32_t WriteAllowance(int fd, int64_t offset, int32_t count, int& error) {
  const auto found = driveOfDescriptor(fd);
  // Returns how many of count bytes may be written. Every byte may be written outside all drives,
  // on a fullOnlyAtClose drive, or when the position or size cannot be read.
  if (!found) return count;
  const DriveState& drive = *found;
  if (drive.writeProtected) {
    error = EROFS;
    return 0;
  }
  if (drive.fullOnlyAtClose) return count;
  struct stat st;
  // A negative offset means the descriptor's current position.
  const off_t pos = offset >= 0 ? static_cast<off_t>(offset) : ::lseek(fd, 0, SEEK_CUR);
  if (::fstat(fd, &st) != 0 || pos < 0) return count;
  // Only bytes past the current end use room. For example, capacity 1000 with 900 used leaves room
  // 100. A file of size 100 written at 100 with 200 bytes grows by 200. That allows 200-(200-100)
  // = 100 bytes, with ENOSPC. A write inside the file always passes.
  int64_t growth = static_cast<int64_t>(pos) + count - static_cast<int64_t>(st.st_size);
  int64_t room = drive.capacity - bytesUnder(drive.diskReal);
  if (room < 0) room = 0;
  if (growth <= room) return count;
  int64_t allowed = static_cast<int64_t>(count) - (growth - room);
  error = ENOSPC;
  return allowed < 0 ? 0 : static_cast<int32_t>(allowed);
}

int CloseRefusal(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  // Only descriptors open for writing are checked.
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return 0;
  const auto drive = driveOfDescriptor(fd);
  if (!drive || !drive->fullOnlyAtClose) return 0;
  // On a fullOnlyAtClose drive the writes pass in full, and an overflow is reported only here,
  // once the disk's content exceeds its capacity.
  return bytesUnder(drive->diskReal) > drive->capacity ? ENOSPC : 0;
}

int ModeRefusal(const std::string& path) {
  const auto drive = simulatedDriveOf(path);
  // Paths outside all drives, and drives that accept modes, give 0.
  return drive && drive->modesRefused ? EPERM : 0;
}

}  // namespace simulation

}  // namespace platform
