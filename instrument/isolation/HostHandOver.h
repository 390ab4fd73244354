#pragma once
// The program's half of the hand-over (HandOverLayout.h): once per period the audio thread
// claims the block, fills in the inputs, MIDI events and time, hands it to the child and waits,
// at most the limit it gives, for the outputs. A child that misses the limit gives silence for
// that period, and for every period it is still busy with an earlier one; both are counted.
//
// Threads: the audio thread (one at a time) calls claim, the fillers and handOver; any thread
// reads the counts; the UI thread calls close. Nothing read back from the block decides more
// than "answered or not": counts and offsets come from this side's own layout.

#include "instrument/isolation/HandOverLayout.h"
#include "instrument/isolation/SharedBlock.h"
#include "platform/FrameStamp.h"
#include "platform/RealTime.h"

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace isolation {

class HostHandOver {
public:
    // How long the audio thread looks for the answer before it sleeps on it.
    static constexpr std::chrono::microseconds kSpin{100};

    // `block` outlives this object.
    explicit HostHandOver(const SharedBlock& block);
    ~HostHandOver();
    HostHandOver(const HostHandOver&) = delete;
    HostHandOver& operator=(const HostHandOver&) = delete;

    // Whether waiting awake pays off now: while this process holds fewer hand-overs than the
    // machine has cores, every child and the audio thread can each keep a core, so a child looks
    // for its period awake and the audio thread looks for the answer. With more, awake waiters
    // would hold the very threads they wait for off the cores, the driver's among them (they run
    // at its priority), so everyone sleeps until woken.
    TV_REALTIME bool lookAhead() const;

    // Audio thread. True when the child answered every period it was given, so the block is
    // ours to fill; the period's events start empty. False while it still works on an earlier
    // one: this period is silent, and counted as missed (`frames` long).
    TV_REALTIME bool claim(std::uint32_t frames);
    // After a successful claim: the period's input buffers (maxFrames samples each).
    TV_REALTIME float* input(std::uint32_t index) const { return block_.input(index); }
    // After a successful claim. False when the period holds as many events as the block has room
    // for: the caller keeps the message for the next period.
    TV_REALTIME bool addEvent(std::uint32_t message, std::int32_t port, platform::FrameStamp stamp);
    // After a successful claim: whether another event fits in this period.
    TV_REALTIME bool roomForEvent() const { return eventCount_ < maxEvents_; }
    // After a successful claim: the period's first frame and the song position, when the
    // program's transport has one (null otherwise).
    TV_REALTIME void setTime(platform::FrameStamp firstFrame, const platform::TransportPosition* transport);
    // After a successful claim: hands the period (`frames`, at most the block's largest) to the
    // child and waits for its answer, at most `limit`. True: the outputs hold the period. False:
    // the period is silent and counted as missed.
    TV_REALTIME bool handOver(std::uint32_t frames, std::chrono::nanoseconds limit);
    // The two halves of handOver, so that the audio thread can hand every child its period before
    // it waits for any: send wakes the child, awaitAnswer waits at most `limit` from the send (not
    // from its own call), so that the waits of several children run side by side. awaitAnswer
    // without a send before it is false and counts nothing.
    TV_REALTIME void send(std::uint32_t frames);
    TV_REALTIME bool awaitAnswer(std::chrono::nanoseconds limit);
    // Whether a send waits for its awaitAnswer.
    TV_REALTIME bool sent() const { return sent_; }
    // After a handOver or awaitAnswer that returned true, until the next claim.
    TV_REALTIME const float* output(std::uint32_t index) const { return block_.output(index); }

    // Any thread: periods that were silent because the child did not answer in time.
    std::uint64_t missedPeriods() const { return missedPeriods_.load(std::memory_order_relaxed); }
    // Any thread: frames since the child last answered in time (0 while it keeps up). A child
    // that misses every period for long is hung.
    std::uint64_t framesSinceAnswer() const { return framesSinceAnswer_.load(std::memory_order_relaxed); }
    // Any thread: the delay the child last reported, bounded: the child is not trusted to send
    // a figure the driver could take.
    std::int32_t initialDelay() const {
        const std::int32_t frames = header_.initialDelay.load(std::memory_order_relaxed);
        return frames < 0 ? 0 : std::min<std::int32_t>(frames, kMaxReportedDelay);
    }
    static constexpr std::int32_t kMaxReportedDelay = 1 << 20;
    // Any thread: periods the child answered in time.
    std::uint64_t answeredPeriods() const { return answeredPeriods_.load(std::memory_order_relaxed); }

    // UI thread: the child's render thread (its id in the system, checked to be the child's;
    // 0: unknown), and whether it may share the audio thread's core, which it may only while it
    // runs below the audio thread's priority (or neither is real-time): then the audio thread
    // takes the core back from it whenever it needs it. While it may, the audio thread binds
    // itself to the core it runs on at its first hand-over, and the child's render thread binds
    // itself there too (CoreBinding.h): the hand-over is then a switch between two threads of one
    // core, no wake-up of another core, and neither side waits awake.
    void shareCore(pid_t renderThread, bool allowed);
    // Any thread: whether the last period went to a child sharing the audio thread's core.
    bool sharingCore() const { return sharing_.load(std::memory_order_relaxed); }
    // A child that misses a period while it shares the core is freed from it at once (it may be
    // hung, and would hold the core from the children after it) and shares it again only once it
    // answered this many periods in a row, twice as many after each miss, to at most the last.
    static constexpr std::uint32_t kAnswersBeforeSharing = 256;
    static constexpr std::uint32_t kMostAnswersBeforeSharing = 256u << 6;
    // A child that keeps the audio thread waiting for more than a quarter of its limit, this many
    // periods in a row, renders apart as well: on a core of its own it renders beside the others
    // and the audio thread, and a wake-up across cores is little beside so long a render.
    static constexpr std::uint32_t kLongAnswersBeforeApart = 8;

    // UI thread, once the audio thread no longer calls in: tells the child to end its render
    // loop. Wakes it wherever it is; a child busy with a period sees it once it answers.
    void close();

private:
    TV_REALTIME void countMissed(std::uint32_t frames);
    // The core the child is to share this period, -1 for none.
    TV_REALTIME int coreToShare() const;
    // The child leaves the shared core, if it shares it: its render thread may use every core
    // again, and it shares the core again only after a longer run of answers than last time.
    TV_REALTIME void renderApart();

    // Hand-overs of this process not yet destroyed, whichever instances they belong to.
    static std::atomic<unsigned> open_;

    const SharedBlock& block_;
    HandOverHeader& header_;
    // Read once: asking the system for it is no call for the audio thread.
    const unsigned cores_;
    const std::uint32_t maxFrames_;
    const std::uint32_t maxEvents_;
    // The last sequence handed over: kept here, never read back from the block.
    std::uint32_t handedOver_ = 0;  // audio thread
    std::uint32_t eventCount_ = 0;  // audio thread
    // A period sent and not yet waited for: its length and when it went.
    bool sent_ = false;                             // audio thread
    std::uint32_t sentFrames_ = 0;                  // audio thread
    std::chrono::steady_clock::time_point sentAt_;  // audio thread
    // The cores this process may use, to give back to a child's render thread freed from one.
    const cpu_set_t processCores_;
    std::atomic<pid_t> renderThread_{0};
    std::atomic<bool> shareAllowed_{false};
    std::atomic<bool> sharing_{false};
    int sentCore_ = -1;                                           // audio thread
    std::uint32_t answersInARow_ = kAnswersBeforeSharing;         // audio thread
    std::uint32_t answersBeforeSharing_ = kAnswersBeforeSharing;  // audio thread
    std::uint32_t longAnswersInARow_ = 0;                         // audio thread
    std::atomic<std::uint64_t> missedPeriods_{0};
    std::atomic<std::uint64_t> answeredPeriods_{0};
    std::atomic<std::uint64_t> framesSinceAnswer_{0};
};

}  // namespace isolation
