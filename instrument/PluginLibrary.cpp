#include "instrument/PluginLibrary.h"

#include "platform/DynamicLibrary.h"
#include "platform/ErrorReporter.h"

#include <cstring>
#include <string>

namespace {

VstPluginEntryProc toEntryProc(void* symbol) {
    VstPluginEntryProc proc = nullptr;
    static_assert(sizeof(proc) == sizeof(symbol));
    std::memcpy(&proc, &symbol, sizeof(proc));
    return proc;
}

}  // namespace

PluginLibrary::PluginLibrary(const std::optional<InstrumentEntry>& entry, std::string_view instrumentName) {
    if (!isValidInstrumentName(instrumentName) || !entry) return;

    const auto previousDirectory = platform::currentDirectory();
    // Without a directory to come back to, the load must not move the process elsewhere for good:
    // the library is then loaded by its full path from where we are.
    const bool enteredInstallDir = previousDirectory && platform::changeDirectory(entry->installDir);
    if (previousDirectory && !enteredInstallDir) return;

    const std::string fileName = std::string(instrumentName) + ".so";
    const std::string path = enteredInstallDir ? "./" + fileName : entry->installDir + "/" + fileName;
    const platform::LibraryLoadResult loaded = platform::loadLibrary(path);
    module_ = loaded.handle;
    if (module_ != nullptr) entryPoint_ = toEntryProc(platform::findSymbol(module_, "main"));

    if (enteredInstallDir) platform::changeDirectory(*previousDirectory);

    if (module_ == nullptr) {
        platform::reportError({platform::Problem::PluginLibraryNotLoaded, 0, loaded.error});
    }
}
