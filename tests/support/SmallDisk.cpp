#include "tests/support/SmallDisk.h"

#include <sys/mount.h>

namespace testsupport {

SmallDisk::SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    // Detached, so that a file a failed test left open cannot keep the mount (and the folder) alive.
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
}

}  // namespace testsupport
