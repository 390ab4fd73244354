#pragma once
// The time info a plug-in is answered to audioMasterGetTime: built whole, from the transport
// while it keeps the song position (no MIDI clock for a while) or from the MIDI clock's tempo,
// into a record that only the asking thread writes (see VstInstrument::handleHostRequest).

#include "instrument/vst/VstAbi.h"
#include "platform/RealTime.h"
#include "platform/TransportSource.h"

#include <chrono>

namespace transporttime {

// How long after the last MIDI clock message the transport takes over.
inline constexpr std::chrono::milliseconds kClockSilence{2000};

// The transport's position, rate and, when it keeps them, bars and beats; nothing else is valid.
// A transport without bars and beats (no timebase master) keeps no tempo: then the tempo
// measured from MIDI clock, when one was (`clockTempo` above 0), is the answer's tempo, so a
// plug-in that was told a tempo is not told there is none once the clock stops.
TV_REALTIME void fill(VstTimeInfo& info, const platform::TransportPosition& position, double clockTempo = 0.0);
// What MIDI clock tells: a tempo and the plug-in's rate, no position.
TV_REALTIME void fillFromClock(VstTimeInfo& info, double tempo, double sampleRate);

}  // namespace transporttime
