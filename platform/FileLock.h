#pragma once
// A lock between processes that change the same file: held on a lock file beside it (the file's
// name with ".lock"), which is removed when the lock is let go. The system lets go of it when the
// process ends, however it ends, so no stale lock is ever left to wait for.

#include <chrono>
#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of `path`, waiting up to `patience` for another holder. Result 0, or the
    // errno of the failure (EWOULDBLOCK when another process held it all along).
    int lock(const std::string& path, std::chrono::milliseconds patience);
    void unlock();

private:
    std::string lockPath_;
    int fd_ = -1;
};

}  // namespace platform
