// A test instrument whose editor idle call re-enters the host, as a plug-in that pumps window
// messages inside effEditIdle does: every idle call asks the host for a window size, and the
// engine passes that request to the UI's callback while the idle call is still running.
#include "instrument/vst/VstAbi.h"

#include <cstdint>

namespace {

audioMasterCallback host = nullptr;

std::intptr_t dispatcher(AEffect* effect, std::int32_t opcode, std::int32_t /*index*/, std::intptr_t /*value*/,
                         void* /*ptr*/, float /*opt*/) {
    if (opcode == vst::effEditIdle) host(effect, vst::audioMasterSizeWindow, 320, 200, nullptr, 0.0f);
    // As VST 2.x plug-ins do, the effect frees itself when it is closed.
    if (opcode == vst::effClose) delete effect;
    return 0;
}

void process(AEffect*, float**, float**, std::int32_t) {}
void setParameter(AEffect*, std::int32_t, float) {}
float getParameter(AEffect*, std::int32_t) { return 0.0f; }

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* main_entry(audioMasterCallback callback) __asm__("main");

extern "C" AEffect* main_entry(audioMasterCallback callback) {
    host = callback;
    auto* effect = new AEffect{};
    effect->magic = vst::kEffectMagic;
    effect->dispatcher = dispatcher;
    effect->process = process;
    effect->processReplacing = process;
    effect->setParameter = setParameter;
    effect->getParameter = getParameter;
    effect->numOutputs = 2;
    effect->flags = vst::effFlagsIsSynth | vst::effFlagsHasEditor | vst::effFlagsCanReplacing;
    return effect;
}
