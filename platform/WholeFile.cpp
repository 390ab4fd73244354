#include "platform/WholeFile.h"

#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

using platform::FileDescriptor;

constexpr std::size_t kBlockSize = 64 * 1024;

ReplaceFileHook replaceHook = nullptr;

void runHook(ReplaceStage stage, std::size_t bytesWritten) {
    if (replaceHook != nullptr) replaceHook(stage, bytesWritten);
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t block = std::min(kBlockSize, bytes.size() - written);
        const ssize_t result = ::write(fd, bytes.data() + written, block);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(result);
        runHook(ReplaceStage::BlockWritten, written);
    }
    return true;
}

// The path the document really lives at: a link is replaced through, not by, the new file.
std::string resolvedTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside `target` that no one else has: created exclusively under a random name.
int createSibling(const std::string& target, mode_t mode, std::string& createdPath) {
    static std::atomic<unsigned> counter{0};
    std::random_device entropy;
    const std::string stem = folderOf(target) + "/." + nameOf(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        createdPath = stem + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                      std::to_string(entropy()) + ".saving";
        const int fd = ::open(createdPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

std::string fileErrorText(int error) {
    // strerror's own buffer is shared between threads; the recorder's writer thread asks too.
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

void setReplaceFileHookForTesting(ReplaceFileHook hook) { replaceHook = hook; }

int readWholeFile(const std::string& path, std::string& bytes, std::size_t maximum) {
    bytes.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return errno;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    if (static_cast<std::uintmax_t>(status.st_size) > maximum) return EFBIG;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char block[kBlockSize];
    for (;;) {
        const ssize_t result = ::read(file.get(), block, sizeof block);
        if (result < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (result == 0) break;
        // The file may grow while it is read.
        if (static_cast<std::size_t>(result) > maximum - bytes.size()) return EFBIG;
        bytes.append(block, static_cast<std::size_t>(result));
    }
    return 0;
}

int replaceFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return ENOENT;
    const std::string target = resolvedTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return EISDIR;

    std::string sibling;
    FileDescriptor file(createSibling(target, exists ? (existing.st_mode & 07777) : 0666, sibling));
    if (!file.valid()) return errno;
    auto fail = [&sibling](int error) {
        ::unlink(sibling.c_str());
        return error;
    };
    // The creation mask may have narrowed the old file's permissions.
    if (exists && ::fchmod(file.get(), existing.st_mode & 07777) != 0) return fail(errno);
    // The owner carries over where we may give files away (as root, say); elsewhere the new file
    // is ours, as any new file would be.
    if (exists && ::fchown(file.get(), existing.st_uid, existing.st_gid) != 0) {
    }
    if (!writeAll(file.get(), bytes)) return fail(errno);
    if (::fsync(file.get()) != 0) return fail(errno);
    if (file.close() != 0) return fail(errno);
    runHook(ReplaceStage::BeforeRename, bytes.size());
    if (::rename(sibling.c_str(), target.c_str()) != 0) return fail(errno);
    // The new name itself reaches the disk with the folder; the save has happened either way.
    FileDescriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return 0;
}
