#pragma once
// Stand-in for the system millisecond clock: a wrapping unsigned 32-bit count of milliseconds.
// Safe to call on the audio and MIDI threads.

#include "platform/RealTime.h"

#include <cstdint>

namespace platform {

using MillisecondClockSource = std::uint32_t (*)();

TV_REALTIME std::uint32_t millisecondClock();

// Tests replace the source to drive time by hand; nullptr restores the real clock.
void setMillisecondClockSource(MillisecondClockSource source);

}  // namespace platform
