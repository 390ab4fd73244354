// Libraries a plug-in scan meets in the wild, built in four forms: one that crashes when its
// entry point is called, one that never returns from it, an instrument that prints while it
// loads and while it answers, and one whose `main` gives no plug-in but writes what looks like a
// probe's answer to every descriptor it has.
#include "instrument/vst/VstAbi.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

[[maybe_unused]] std::intptr_t dispatch(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void* ptr, float) {
    if (opcode == vst::effGetVendorString) std::strcpy(static_cast<char*>(ptr), "Scan\tFixtures");
    if (opcode == vst::effGetProductString) std::strcpy(static_cast<char*>(ptr), "Chatty");
    std::puts("the plug-in says something");
    return 0;
}

[[maybe_unused]] AEffect effect{};

#if defined(SCAN_FIXTURE_CHATTY)
__attribute__((constructor)) void greet() { std::puts("loaded, and says so on stdout"); }
#endif

}  // namespace

#if defined(SCAN_FIXTURE_FORGES)
extern "C" __attribute__((visibility("default"))) AEffect* forgedMain(audioMasterCallback) __asm__("main");
extern "C" AEffect* forgedMain(audioMasterCallback) {
    const char forged[] = "tarvessa-probe\tinstrument\tForger\tForged\n";
    for (int fd = 0; fd < 64; ++fd) [[maybe_unused]] const auto written = ::write(fd, forged, sizeof forged - 1);
    return nullptr;
}
#else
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
#endif
