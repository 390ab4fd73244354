/*
 * Wraps the POSIX loader and working-directory calls, turning their failures into a null handle
 * with text, a null pointer, nullopt or false.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

LibraryLoadResult loadLibrary(const std::string& path) {
    LibraryLoadResult result;
    // RTLD_LOCAL keeps two plug-ins that share symbol names apart.
    result.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (result.handle == nullptr) {
        // dlerror() clears its text once read, so it is called once and kept.
        const char* text = ::dlerror();
        result.error = text != nullptr ? text : "unknown loader error";
    }
    return result;
}

void* findSymbol(void* handle, const char* name) {
    // On Linux dlsym() takes a null handle as a search of the global scope, not as a failure.
    if (handle == nullptr) return nullptr;
    return ::dlsym(handle, name);
}

std::optional<std::string> currentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::nullopt;
    return std::string(buffer.data());
}

bool changeDirectory(const std::string& path) { return !path.empty() && ::chdir(path.c_str()) == 0; }

}  // namespace platform
