/*
 * Decides whether an output path may be written by looking at what holds the name now, following a
 * symbolic link to its end. Nothing is created or reserved here, so the answer holds only for the
 * moment of the check.
 */
#include "app/render/OutputTarget.h"

#include "platform/FileKind.h"
#include "platform/WholeFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

std::optional<OutputTarget> checkOutputTarget(const std::string& asked, bool replace, std::string& reason,
                                              bool* exists) {
    if (exists != nullptr) *exists = false;
    OutputTarget target{asked, false};
    struct stat status {};
    if (::lstat(asked.c_str(), &status) != 0) {
        // A missing parent folder gives ENOENT too, so success here does not prove the file can be
        // created.
        if (errno == ENOENT) return target;
        reason = fileErrorText(errno);
        return std::nullopt;
    }
    // Set before the refusals below, so a dangling link is reported as existing.
    if (exists != nullptr) *exists = true;
    if (S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(asked.c_str(), resolved) == nullptr) {
            // Writing through a link to nothing would make a file wherever it points.
            reason = errno == ENOENT ? "it is a symbolic link to a file that does not exist"
                                     : "it is a symbolic link that cannot be followed: " + fileErrorText(errno);
            return std::nullopt;
        }
        target.path = resolved;
        // `status` still describes the link; the checks below must judge the file it ends at.
        if (::lstat(resolved, &status) != 0) {
            reason = fileErrorText(errno);
            return std::nullopt;
        }
    }
    // Tested before `replace`, which therefore cannot overrule it.
    if (!S_ISREG(status.st_mode)) {
        reason = std::string("it is ") + platform::fileKindName(status.st_mode) + ", not a regular file";
        return std::nullopt;
    }
    target.exists = true;
    if (!replace) {
        reason = kAlreadyExists;
        return std::nullopt;
    }
    return target;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    // Inode numbers are unique only within one device.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "take.wav" gives ".", "/take.wav" gives "/" and "/a/take.wav" gives "/a".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
