#pragma once
// Where a file of audio (a render, a take) may be written without costing the user a file: a new
// name, or a regular file the user agreed to replace. Anything else that already holds the name
// (a device, a FIFO, a folder, a socket) is refused: renaming a file over it would replace the
// node itself, and writing into it would lose the audio. A symbolic link is written through: the
// file it names is what is checked and replaced, and the link stays a link.

#include <optional>
#include <string>

struct OutputTarget {
    std::string path;  // the file to write: the name asked for, or the file its links end at
    bool exists = false;
};

// The reason given for a regular file that may not be replaced: the one a user can overrule.
inline constexpr const char* kAlreadyExists = "it already exists";

// The file `asked` names, once it may be written; nullopt with `reason` ("it already exists",
// "it is a FIFO, not a regular file") when it may not. `replace`: an existing regular file may
// be replaced. `exists`, when given, says whether anything holds the name.
std::optional<OutputTarget> checkOutputTarget(const std::string& asked, bool replace, std::string& reason,
                                              bool* exists = nullptr);

// Whether both paths name one file (the same device and inode, however either is spelled or
// linked); false when either cannot be looked at.
bool sameFile(const std::string& a, const std::string& b);

// The folder a path's file is in ("." for a bare name).
std::string folderOf(const std::string& path);
