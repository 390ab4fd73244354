#pragma once
// Stand-in for loading a library and finding an export, plus the process working directory that
// library loading is tied to.

#include <optional>
#include <string>

namespace platform {

struct LibraryLoadResult {
    void* handle = nullptr;  // null when the load failed
    std::string error;       // the loader's own text when it failed
};

// Loads the shared library at `path`. A library is never unloaded by this program.
LibraryLoadResult loadLibrary(const std::string& path);
// The exported symbol, or null.
void* findSymbol(void* handle, const char* name);

std::optional<std::string> currentDirectory();
bool changeDirectory(const std::string& path);

}  // namespace platform
