#pragma once
// A RAM volume of this machine for the tests of volume kinds: /dev/shm, or another usual tmpfs
// mount. Empty where there is none, as in a chroot that was given /dev without what is mounted
// below it.
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <string>

namespace testsupport {

inline std::string RamVolume() {
  for (const std::string folder : {"/dev/shm", "/run/shm", "/run", "/tmp"}) {
    struct statfs fs;
    struct stat here, above;
    if (::statfs(folder.c_str(), &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::stat(folder.c_str(), &here) == 0 &&
        ::stat((folder + "/..").c_str(), &above) == 0 && here.st_dev != above.st_dev) {
      return folder;
    }
  }
  return {};
}

}  // namespace testsupport
