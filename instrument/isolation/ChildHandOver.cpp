#include "instrument/isolation/ChildHandOver.h"

#include "instrument/isolation/CoreBinding.h"
#include "instrument/isolation/Futex.h"

#include <algorithm>

namespace isolation {

ChildHandOver::ChildHandOver(const SharedBlock& block)
    : block_(block),
      header_(block.header()),
      maxFrames_(block.layout().maxFrames()),
      maxEvents_(block.layout().maxEvents()),
      answered_(block.header().reply.load(std::memory_order_acquire)),
      ownCores_(coresOfThisThread()) {}

ChildHandOver::Wait ChildHandOver::waitForPeriod(std::chrono::nanoseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    // Awake only while the program says a core is spare for it.
    const bool paced =
        pace_ > std::chrono::nanoseconds::zero() && header_.lookAhead.load(std::memory_order_relaxed) != 0;
    const auto due = lastArrival_ + pace_;
    const auto lookFrom = due - lead_;
    const auto lookUntil = due + kLookAround;
    bool looking = false;
    Clock::time_point lookBegan{};
    while (true) {
        const std::uint32_t request = header_.request.load(std::memory_order_acquire);
        if (header_.closing.load(std::memory_order_acquire) != 0) return Wait::Closing;
        if (request != answered_) {
            pending_ = request;
            frames_ = std::min(header_.frames, maxFrames_);
            eventCount_ = std::min(header_.eventCount, maxEvents_);
            followCore();
            const auto arrival = Clock::now();
            // A period the driver rendered in two passes comes in two pieces, the second right
            // after the first was answered: it tells nothing of the pace, nor of the look.
            if (pace_ > std::chrono::nanoseconds::zero() && arrival - lastArrival_ < pace_ / 2) return Wait::Period;
            // A period later than the look says nothing about where the look should begin.
            if (paced && arrival < lookUntil) learnLead(looking, arrival - lookBegan);
            notePace(arrival);
            return Wait::Period;
        }
        const auto now = Clock::now();
        if (now >= deadline) return Wait::TimedOut;
        if (paced && now >= lookFrom && now < lookUntil) {
            if (!looking) {
                looking = true;
                lookBegan = now;
            }
            relaxCore();
            continue;
        }
        // Asleep until the look begins, or (past it) until the period wakes us.
        const auto wakeAt = paced && now < lookFrom ? std::min(lookFrom, deadline) : deadline;
        futexWait(header_.request, request, wakeAt - now);
    }
}

void ChildHandOver::notePace(std::chrono::steady_clock::time_point arrival) {
    const auto since = arrival - lastArrival_;
    const bool first = lastArrival_ == std::chrono::steady_clock::time_point{};
    lastArrival_ = arrival;
    if (first || since > kLongestPace) {
        // A pause (or the first period): no pace to expect until it shows again.
        pace_ = std::chrono::nanoseconds::zero();
        return;
    }
    // Smoothed, so that one late wake-up does not move the next look by its whole lateness; a
    // pace twice the one known is a new one (the first two arrivals may have been two pieces).
    pace_ = pace_ == std::chrono::nanoseconds::zero() || since > pace_ * 2 ? since : (pace_ * 7 + since) / 8;
}

void ChildHandOver::learnLead(bool lookedFirst, std::chrono::nanoseconds looked) {
    if (!lookedFirst) {
        // The period came while the thread still slept: begin earlier, at once.
        lead_ = std::min<std::chrono::nanoseconds>(lead_ * 2, kLookAround);
    } else if (looked > kLookSlack) {
        // Awake longer than needed: begin a little later, a quarter of the excess at a time, so
        // that one early period does not move the look by all of its earliness.
        lead_ = std::max<std::chrono::nanoseconds>(lead_ - (looked - kLookSlack) / 4, kLeastLead);
    }
}

void ChildHandOver::followCore() {
    const std::int32_t asked = header_.core.load(std::memory_order_relaxed);
    const int core = asked >= 0 && asked < CPU_SETSIZE ? asked : -1;
    if (core == boundCore_) return;
    // Asked once per change: a core the system refuses stays refused, and the thread runs on
    // wherever it is, only at the cost of a wake-up across cores.
    if (core >= 0) {
        bindToCore(0, core);
    } else {
        bindToCores(0, ownCores_);
    }
    boundCore_ = core;
}

void ChildHandOver::answer() {
    answered_ = pending_;
    header_.reply.store(pending_, std::memory_order_release);
    futexWake(header_.reply);
}

}  // namespace isolation
