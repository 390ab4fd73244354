#pragma once
// Files that are read and written whole: documents, the settings profile and the instrument
// catalogue. Reading takes the file at once; replacing one never leaves it half written.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// Reads the regular file at `path` into `bytes`. Result 0, or the errno of the failure (ENOENT,
// EACCES, EISDIR for a folder, EINVAL for a pipe or a device, which could block or never end,
// EFBIG for a file longer than `maximum`).
int readWholeFile(const std::string& path, std::string& bytes,
                  std::size_t maximum = std::numeric_limits<std::size_t>::max());

// Writes `bytes` as the file at `path` (a symbolic link is followed to the file it names). They
// go to a new file in the same folder, are flushed to the disk, and only then does that file take
// the old one's name, in one step: at every moment the path names the old file whole or the new
// one whole. An existing file's permissions (and its owner, where that may be given) carry over.
// Result 0, or the errno of the failure; after a failure the old file is untouched and no new
// file is left behind.
int replaceFile(const std::string& path, std::string_view bytes);

// The words for a file operation's errno ("No space left on device"), in the user's language:
// what a message about a failed save or recording names as its cause. Safe on any thread.
std::string fileErrorText(int error);

// For tests: runs at points of a save where a crash or a kill may strike. It may end the process.
enum class ReplaceStage { BlockWritten, BeforeRename };
using ReplaceFileHook = void (*)(ReplaceStage stage, std::size_t bytesWritten);
void setReplaceFileHookForTesting(ReplaceFileHook hook);
