/*
 * Answers what a plug-in asks of the host: fixed facts are returned directly, while requests that
 * depend on an instance go to the one owning the effect.
 */
#include "instrument/HostCallback.h"

#include "instrument/VstInstrument.h"

#include <cstring>

std::intptr_t hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt) {
    switch (opcode) {
    case vst::audioMasterVersion: return hostinfo::kHostVersion;
    case vst::audioMasterCurrentId: return hostinfo::kHostId;
    case vst::audioMasterGetVendorString:
        // The size includes the terminating zero, so the plug-in's buffer must have room for the
        // text and one byte more.
        if (ptr != nullptr) std::memcpy(ptr, hostinfo::kVendorString, sizeof(hostinfo::kVendorString));
        return 0;
    // The new initialDelay is read by the engine's next device watch, which reports it to JACK.
    case vst::audioMasterIOChanged: return 1;
    case vst::audioMasterAutomate:
    case vst::audioMasterGetTime:
    case vst::audioMasterGetSampleRate:
    case vst::audioMasterSizeWindow: {
        VstInstrument* instance = VstInstrument::ownerOf(effect);
        // An effect that has no owner yet gets 0, as an unsupported opcode does.
        if (instance == nullptr) return 0;
        return instance->handleHostRequest(opcode, index, value, ptr, opt);
    }
    default: return 0;
    }
}
