// The library's entry points. Hosts look for "main" (the older name) or "VSTPluginMain"; both
// create a new, fully independent instance.
#include "instrument/vst/VstAbi.h"
#include "plugins/tarvessa/plugin/TarvessaPlugin.h"

#include <new>

namespace {

AEffect* createInstance(audioMasterCallback host) {
    auto* plugin = new (std::nothrow) tarvessa::TarvessaPlugin(host);
    return plugin != nullptr ? plugin->effect() : nullptr;
}

}  // namespace

extern "C" {

// "main" cannot be a function's name in C++, so the symbol gets its name from an assembler label.
__attribute__((visibility("default"))) AEffect* tarvessaMain(audioMasterCallback host) __asm__("main");
__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host);

AEffect* tarvessaMain(audioMasterCallback host) { return createInstance(host); }
AEffect* VSTPluginMain(audioMasterCallback host) { return createInstance(host); }
}
