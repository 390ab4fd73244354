// Libraries a plug-in scan meets in the wild, built in three forms: one that crashes when its
// entry point is called, one that never returns from it, and an instrument that prints while it
// loads and while it answers.
#include "instrument/vst/VstAbi.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

std::intptr_t dispatch(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float) {
    if (opcode == vst::effGetVendorString) std::strcpy(static_cast<char*>(ptr), "Scan\tFixtures");
    if (opcode == vst::effGetProductString) std::strcpy(static_cast<char*>(ptr), "Chatty");
    std::puts("the plug-in says something");
    return 0;
}

AEffect effect{};

#if defined(SCAN_FIXTURE_CHATTY)
__attribute__((constructor)) void greet() { std::puts("loaded, and says so on stdout"); }
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) {
#if defined(SCAN_FIXTURE_CRASHES)
    std::raise(SIGSEGV);
#elif defined(SCAN_FIXTURE_HANGS)
    for (;;) ::pause();
#endif
    effect.magic = vst::kEffectMagic;
    effect.dispatcher = &dispatch;
    effect.flags = vst::effFlagsIsSynth;
    effect.numOutputs = 2;
    return &effect;
}
