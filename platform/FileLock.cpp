#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace platform {

FileLock::~FileLock() { unlock(); }

int FileLock::lock(const std::string& path, std::chrono::milliseconds patience) {
    unlock();
    const std::string lockPath = path + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Only the owner may open it: another user could otherwise hold the lock for ever.
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK) return error;
            if (std::chrono::steady_clock::now() >= deadline) return EWOULDBLOCK;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // The holder before us may have removed the file after we opened it: the lock then
        // guards a name no one else sees, and the next round takes the file that has it.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            fd_ = fd;
            lockPath_ = lockPath;
            return 0;
        }
        ::close(fd);
    }
}

void FileLock::unlock() {
    if (fd_ < 0) return;
    // Removed while still held, so no one can take the lock on a file that is about to go.
    ::unlink(lockPath_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
