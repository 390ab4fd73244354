#pragma once
// The CPU load of rendering: milliseconds spent rendering against milliseconds of audio rendered,
// in periods of just over 50 ms of audio; the last ten periods make the load shown.
//
// Written by the audio thread only (one block at a time: a driver's thread ends before another
// driver's starts). The history is read by the user-interface thread; its entries are atomics so
// that a read racing a write gets the old or the new value, never a torn one.

#include "platform/RealTime.h"

#include <array>
#include <atomic>
#include <cstdint>

class LoadMeter {
public:
    static constexpr std::int32_t kHistoryLength = 10;
    static constexpr float kPeriodMilliseconds = 50.0f;

    // Audio thread: one rendered block, `elapsedMilliseconds` of work for `frames` at `rate`.
    // Without a rate there is no audio time to measure against; the block is not counted.
    TV_REALTIME void addBlock(std::uint32_t elapsedMilliseconds, int frames, float rate);

    // Any thread: the mean of the history, 0.0 until the first period closes.
    float average() const;

private:
    std::uint32_t cpuMilliseconds_ = 0;
    float audioMilliseconds_ = 0.0f;
    std::int32_t historyIndex_ = 0;
    std::array<std::atomic<float>, kHistoryLength> history_{};
};
