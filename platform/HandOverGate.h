#pragma once
// The one way the user-interface thread waits until an audio or MIDI thread has left something
// it is about to change or free, without those threads ever taking a lock or waiting.
//
// The real-time side wraps every pass through the shared thing in an Inside, which counts it in
// one of two counters chosen by the parity of an epoch. The waiting side (one thread at a time)
// first withdraws the thing (stores null, clears a flag the pass looks at after entering), then
// calls waitForLeave: it flips the epoch and waits until the old parity's counter is zero, then
// does the same for the other parity. Every access is sequentially consistent, so for each pass
// either its count was seen by the waiter (who waits for it to leave) or its later loads see the
// withdrawal. New passes go to the parity that is not being waited for, so a stream of them
// cannot starve the waiter: each wait lasts at most as long as one pass that was already running,
// and ends at once when none runs.
//
// A pass stuck in a plug-in that never returns would hold the waiter for ever, so the wait ends
// at its deadline (WaitDeadline.h) and says so; the caller must then keep, never free, what the
// pass may still be using, and tell the user (the abandoned-instrument path of the engine, or the
// error reporter).
//
// Passes that cannot stall (they call no plug-in and nothing that waits: reading MIDI ports,
// asking the transport) use the sibling waitForBoundedPasses instead, which has no deadline: what
// the pass reads may be freed once it returns, and a slow thread is waited for, never freed under.

#include "platform/WaitDeadline.h"

#include <atomic>
#include <cstdint>

namespace platform {

class HandOverGate {
public:
    // Real-time side: lock-free, allocation-free, never waits. May nest, and any number of
    // threads may be inside at once.
    class Inside {
    public:
        explicit Inside(HandOverGate& gate) : gate_(gate), parity_(gate.epoch_.load(std::memory_order_seq_cst) & 1U) {
            gate_.inside_[parity_].fetch_add(1, std::memory_order_seq_cst);
        }
        ~Inside() { gate_.inside_[parity_].fetch_sub(1, std::memory_order_seq_cst); }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        HandOverGate& gate_;
        const std::uint32_t parity_;
    };

    // Waiting side, one thread at a time. True once no pass that began before the call is still
    // inside; false when one still is at `deadline`.
    bool waitForLeave(Deadline deadline) {
        // Two flips: a pass that read the epoch before the first flip but counted itself only
        // afterwards sits in the parity that becomes current; the second flip drains that one too.
        return flipAndDrain(deadline) && flipAndDrain(deadline);
    }

    // For passes that cannot stall: each one inside leaves after a bounded run, however long a
    // busy machine keeps its thread from running, so this waits as long as that takes. Giving up
    // at a deadline would only turn a slow thread into one reading freed memory.
    void waitForBoundedPasses() {
        while (!waitForLeave(deadlineIn(std::chrono::seconds(1)))) {
        }
    }

    // Whether a pass is inside now: only a hint, for callers that report a stuck pass.
    bool occupied() const {
        return inside_[0].load(std::memory_order_seq_cst) != 0 || inside_[1].load(std::memory_order_seq_cst) != 0;
    }

private:
    bool flipAndDrain(Deadline deadline) {
        const std::uint32_t old = epoch_.fetch_add(1, std::memory_order_seq_cst) & 1U;
        return waitUntil([&] { return inside_[old].load(std::memory_order_seq_cst) == 0; }, deadline,
                         std::chrono::microseconds(50));
    }

    // Read by every pass; written only by the waiter's flips. Not over-aligned, so that the
    // gate can sit in any object; an owner whose passes are hot gives the gate a line of its own.
    std::atomic<std::uint32_t> epoch_{0};
    std::atomic<std::int32_t> inside_[2]{};
};

}  // namespace platform
