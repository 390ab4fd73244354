#pragma once
// One instrument's plug-in library, loaded by instrument name from the install directory of its
// catalogue entry. The library is never unloaded: a plug-in may leave threads or callbacks
// behind, so its code stays mapped until the process ends.

#include "instrument/InstrumentCatalogue.h"
#include "instrument/vst/VstAbi.h"

#include <optional>
#include <string_view>

class PluginLibrary {
public:
    // Loads <installDir>/<name>.so with the install directory made the working directory for
    // the load (plug-ins find their own files from there), then restores the old one. Without an
    // entry, with a name that is not a plain name, or when the directory cannot be entered,
    // nothing is loaded and nothing is reported. A library that fails to load is reported
    // (platform::Problem::PluginLibraryNotLoaded) with the loader's own error text.
    PluginLibrary(const std::optional<InstrumentEntry>& entry, std::string_view instrumentName);

    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    void* module() const { return module_; }
    VstPluginEntryProc entryPoint() const { return entryPoint_; }

private:
    void* module_ = nullptr;
    VstPluginEntryProc entryPoint_ = nullptr;
};
