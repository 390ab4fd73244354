#pragma once
// Documents on disk: reading one whole, and replacing one so that a failed or interrupted save
// never costs the previous document.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The file's bytes; nullopt when it cannot be opened or read. Only regular files are read: a pipe
// or a device could block or never end.
std::optional<std::string> readDocumentFile(const std::string& path);

// Writes `bytes` as the file at `path` (a symbolic link is followed to the file it names). They
// go to a new file in the same folder, are flushed to the disk, and only then does that file take
// the old one's name, in one step: at every moment the path names the old document whole or the
// new one whole. An existing file's permissions (and its owner, where that may be given) carry over. Result 0, or the errno of the failure;
// after a failure the old file is untouched and no new file is left behind.
int replaceFile(const std::string& path, std::string_view bytes);

// For tests: runs at points of a save where a crash or a kill may strike. It may end the process.
enum class ReplaceStage { BlockWritten, BeforeRename };
using ReplaceFileHook = void (*)(ReplaceStage stage, std::size_t bytesWritten);
void setReplaceFileHookForTesting(ReplaceFileHook hook);
