#pragma once
// What a path names when it is no regular file, in words for a message ("it is a FIFO, not a
// regular file"): the one wording every refusal of ours uses.

#include <sys/stat.h>

namespace platform {

inline const char* fileKindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "no regular file";
}

}  // namespace platform
