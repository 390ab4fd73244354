#pragma once
// How an instance tells the engine (and the engine the UI) about a plug-in's own requests:
// opcode 0 a parameter automated by the plug-in (index = parameter), opcode 15 the editor size
// (index = width, value = height, pixels). The result is not read. It may be called from any
// thread the plug-in calls the host from.

#include <cstdint>

using InstrumentNotifyCallback = std::int32_t (*)(std::int32_t slot, std::int32_t opcode, std::int32_t index,
                                                  std::int32_t value, void* context);
