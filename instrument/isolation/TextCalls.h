#pragma once
// The dispatcher calls whose only pointer is room the plug-in writes a text into (parameter and
// program names): the ones an isolated instance passes to its child as a ReadText.

#include "instrument/vst/VstAbi.h"

#include <cstdint>

namespace isolation {

inline bool isTextCall(std::int32_t opcode) {
    switch (opcode) {
    case vst::effGetParamName:
    case vst::effGetParamLabel:
    case vst::effGetParamDisplay:
    case vst::effGetProgramName:
    case vst::effGetProgramNameIndexed: return true;
    default: return false;
    }
}

}  // namespace isolation
