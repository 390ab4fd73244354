#pragma once
// The child's half of the hand-over (HandOverLayout.h): its render thread waits for a period,
// renders it from the block's inputs and events into the block's outputs, and answers. What the
// program wrote is bounded before use (frames, event count), so a period never reaches past the
// block.
//
// Threads: the render thread calls everything here; the object is made on any thread of the
// child that may use all of its cores.

#include "instrument/isolation/HandOverLayout.h"
#include "instrument/isolation/SharedBlock.h"
#include "platform/RealTime.h"

#include <sched.h>

#include <chrono>
#include <cstdint>

namespace isolation {

class ChildHandOver {
public:
    enum class Wait { Period, TimedOut, Closing };

    // Periods come at a steady pace: the render thread sleeps until a little before the next is
    // due and looks for it from then on, awake, instead of paying for a wake-up after it came,
    // as long as the program says a core is spare for that (HandOverHeader::lookAhead).
    // Its look lasts from at most this long before the expected time until this long after it.
    static constexpr std::chrono::microseconds kLookAround{200};
    // How long before the expected time the look begins is learnt: a timed sleep ends late by
    // what the machine makes of it, and the periods come with a scatter of their own. The lead
    // shrinks while the look finds its period later than this after it began, and doubles when a
    // period came before the look had begun.
    static constexpr std::chrono::microseconds kLookSlack{40};
    static constexpr std::chrono::microseconds kLeastLead{20};
    // A pace slower than this is no pace worth staying awake for.
    static constexpr std::chrono::milliseconds kLongestPace{100};

    // `block` outlives this object.
    explicit ChildHandOver(const SharedBlock& block);

    // Waits, at most `limit`, for the next period. Period: the fields below describe it until
    // answer. Closing: the program asked the render loop to end.
    TV_REALTIME Wait waitForPeriod(std::chrono::nanoseconds limit);
    // The period being rendered, bounded by the block's own sizes.
    TV_REALTIME std::uint32_t frames() const { return frames_; }
    TV_REALTIME std::uint32_t eventCount() const { return eventCount_; }
    TV_REALTIME const HandOverEvent& event(std::uint32_t index) const { return block_.events()[index]; }
    TV_REALTIME const HandOverHeader& period() const { return header_; }
    TV_REALTIME const float* input(std::uint32_t index) const { return block_.input(index); }
    TV_REALTIME float* output(std::uint32_t index) const { return block_.output(index); }
    // Tells the program the plug-in's delay (see HandOverHeader::initialDelay).
    TV_REALTIME void reportInitialDelay(std::int32_t frames) {
        header_.initialDelay.store(frames, std::memory_order_relaxed);
    }
    // Hands the outputs back and wakes the program.
    TV_REALTIME void answer();
    // The render thread's: the pace it expects periods at, zero while it knows none.
    std::chrono::nanoseconds pace() const { return pace_; }

private:
    TV_REALTIME void notePace(std::chrono::steady_clock::time_point arrival);
    TV_REALTIME void learnLead(bool lookedFirst, std::chrono::nanoseconds looked);
    // Binds the render thread to the core the program asks it to share (HandOverHeader::core),
    // or lets it run anywhere again, once for each change the program asks for.
    TV_REALTIME void followCore();
    const SharedBlock& block_;
    HandOverHeader& header_;
    const std::uint32_t maxFrames_;
    const std::uint32_t maxEvents_;
    std::uint32_t answered_ = 0;
    std::uint32_t pending_ = 0;
    std::uint32_t frames_ = 0;
    std::uint32_t eventCount_ = 0;
    // When the last period was seen, and the pace of periods (smoothed); zero before two came.
    std::chrono::steady_clock::time_point lastArrival_{};
    std::chrono::nanoseconds pace_{0};
    // How long before the expected time the look begins.
    std::chrono::nanoseconds lead_{kLookAround};
    // The cores the child may use, and the one the render thread is bound to (-1: none).
    const cpu_set_t ownCores_;
    int boundCore_ = -1;
};

}  // namespace isolation
