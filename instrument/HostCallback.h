#pragma once
// The host side of the VST 2.x interface: the one function every plug-in calls the host through.
// It may be called from any thread, also from inside the plug-in's entry point before the
// effect's `user` names an instance.

#include "instrument/vst/VstAbi.h"

#include <cstdint>

namespace hostinfo {
constexpr std::intptr_t kHostVersion = 7;
constexpr std::intptr_t kHostId = 0x54565348;  // "TVSH"
constexpr char kVendorString[] = "BelcanoStandalone";
}  // namespace hostinfo

std::intptr_t hostCallback(AEffect* effect, std::int32_t opcode, std::int32_t index, std::intptr_t value, void* ptr,
                           float opt);
