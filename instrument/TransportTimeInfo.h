#pragma once
// The time info a plug-in is answered while the song position comes from the transport (no MIDI
// clock for a while): written field by field through atomic references, since several threads
// may ask at once and the plug-in reads the record after the call.

#include "instrument/vst/VstAbi.h"
#include "platform/TransportSource.h"

#include <chrono>

namespace transporttime {

// How long after the last MIDI clock message the transport takes over.
inline constexpr std::chrono::milliseconds kClockSilence{2000};

void fill(VstTimeInfo& info, const platform::TransportPosition& position);
// Back to what MIDI clock answers: the position flags go, the tempo's flag stays as it was.
void dropPositionFlags(VstTimeInfo& info);

}  // namespace transporttime
