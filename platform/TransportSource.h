#pragma once
// Where the song position comes from when something outside the program keeps it (the JACK
// transport): the audio driver that has one publishes a query for it, and the host callback
// asks it, from any thread, for the time info it answers plug-ins. One source at a time.
//
// Asking takes no lock and allocates nothing: a reader announces itself, then reads the query;
// withdraw first takes the query away and then waits until no reader is left inside it, so the
// driver may free what the query reads as soon as withdraw returns.

#include "platform/RealTime.h"

#include <cstdint>

namespace platform {

struct TransportPosition {
    bool rolling = false;
    double frame = 0.0;  // sample frames from the song's start
    double sampleRate = 0.0;
    // The rest is known only when the transport keeps bars and beats.
    bool hasBarsAndBeats = false;
    double beatsPerMinute = 0.0;
    double quarterNotes = 0.0;          // position in quarter notes from the song's start
    double barStartQuarterNotes = 0.0;  // where the current bar began, in quarter notes
    std::int32_t beatsPerBar = 0;       // time signature: numerator ...
    std::int32_t beatType = 0;          // ... and denominator
};

using TransportQuery = bool (*)(void* context, TransportPosition& position);

// The driver's side.
void publishTransport(TransportQuery query, void* context);
void withdrawTransport();

// Any thread. False when no source is published or it has no position to give.
TV_REALTIME bool queryTransport(TransportPosition& position);

}  // namespace platform
