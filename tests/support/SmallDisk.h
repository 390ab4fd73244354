#pragma once
// A real file system that fills up: a tmpfs of a few kilobytes mounted on a fresh folder for the
// object's life, for tests of what a full disk does to a writer (ENOSPC from the kernel itself,
// not a stand-in). Mounting needs root (CAP_SYS_ADMIN); where it is refused, mounted() is false
// and the test skips.

#include "tests/support/TempDirectory.h"

#include <cstddef>
#include <string>

namespace testsupport {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 64 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    TempDirectory folder_;
    bool mounted_ = false;
};

}  // namespace testsupport
