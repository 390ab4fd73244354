#pragma once
// Lets the user-interface thread wait until every audio or MIDI call that might still hold
// something it has just unpublished has left, without the audio and MIDI threads ever taking a
// lock or waiting.
//
// Readers (render, dispatchMidi; any number of threads) wrap their walk in a ReadSection, which
// counts them in one of two counters chosen by the parity of an epoch. The writer (the UI thread,
// one at a time) first unpublishes (stores null into a slot, or a new table pointer), then calls
// waitForReaders: it flips the epoch and waits until the old parity's counter is zero, then does
// the same for the other parity. Every access is sequentially consistent, so for each reader
// either its count was seen by the writer (and the writer waits for it to leave) or its later
// loads see the writer's unpublishing store (it never picks the old object up). New readers go to
// the parity that is not being waited for, so a stream of MIDI cannot starve the writer: each wait
// lasts at most as long as one call that was already running. A stopped driver has no call in
// flight, so the wait ends at once. A reader stuck in a plug-in that never returns would hold
// the writer for ever: the wait ends at its deadline and says so, and the writer then keeps
// (never frees) what it unpublished.

#include "WaitDeadline.h"

#include <atomic>
#include <cstdint>

class ReaderGate {
public:
    class ReadSection {
    public:
        explicit ReadSection(ReaderGate& gate)
            : gate_(gate), parity_(gate.epoch_.load(std::memory_order_seq_cst) & 1U) {
            gate_.inside_[parity_].fetch_add(1, std::memory_order_seq_cst);
        }
        ~ReadSection() { gate_.inside_[parity_].fetch_sub(1, std::memory_order_seq_cst); }
        ReadSection(const ReadSection&) = delete;
        ReadSection& operator=(const ReadSection&) = delete;

    private:
        ReaderGate& gate_;
        const std::uint32_t parity_;
    };

    // UI thread only. True once no read section that began before the call is still running;
    // false when one still is at `deadline`.
    bool waitForReaders(platform::Deadline deadline);

private:
    bool flipAndDrain(platform::Deadline deadline);

    // Read by every reader; written only by the writer's flips. The counters, which every reader
    // writes, live on cache lines of their own so that they do not slow the epoch's readers.
    alignas(64) std::atomic<std::uint32_t> epoch_{0};
    alignas(64) std::atomic<std::int32_t> inside_[2]{};
};
