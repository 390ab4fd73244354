#pragma once
// The queue of packed short MIDI messages between the threads that receive MIDI (one callback
// thread per MIDI system, and the UI thread's panic) and the audio thread that sends one message
// to the plug-in before each sub-block.
//
// Several writers may push at the same moment, so a single write index stored after the entry
// (enough for one writer) would let two writers claim the same entry and lose one message.
// Instead every cell carries a sequence number (a bounded ring in the manner of D. Vyukov's
// queue):
//   - a writer claims position p by a compare-and-swap of the write position, but only after
//     seeing that cell p mod 256 is free for lap p (its sequence equals p); it then stores the
//     message and publishes it by setting the sequence to p + 1 (release);
//   - the single reader takes position r only when its cell's sequence is r + 1 (acquire), and
//     frees the cell for the next lap by setting the sequence to r + 256 (release).
// No writer waits for another: a writer that loses the race simply retries at the next position,
// and a lone writer never retries, so one writer plus the reader are lock-free (and wait-free in
// practice). A writer that has claimed a cell but not yet published it only delays the reader by
// a sub-block: later messages stay queued behind it, in order, and nothing is torn.
// When the cell a writer would claim still holds an unread message from the previous lap, the
// queue is full: the newest message is dropped and counted, the queued ones stay intact.
//
// A message may carry the frame it belongs to (see FrameStamp). The reader then leaves it, and
// everything behind it, queued until the sub-block that contains that frame: messages still
// leave in the order they came.

#include "platform/FrameStamp.h"
#include "platform/RealTime.h"

#include <array>
#include <atomic>
#include <cstdint>

class MidiQueue {
public:
    static constexpr std::uint64_t kCapacity = 256;
    // Not a MIDI message (those fit in 24 bits): the owner's own mark, queued in order with them.
    static constexpr std::uint32_t kReleaseMark = 0x01000000;

    MidiQueue() {
        for (std::uint64_t i = 0; i < kCapacity; ++i) {
            cells_[i].sequence.store(i, std::memory_order_relaxed);
            cells_[i].message.store(0, std::memory_order_relaxed);
            cells_[i].stamp.store(0, std::memory_order_relaxed);
        }
    }
    MidiQueue(const MidiQueue&) = delete;
    MidiQueue& operator=(const MidiQueue&) = delete;

    // Any thread. False when the queue was full and the message was dropped.
    TV_REALTIME bool push(std::uint32_t message, platform::FrameStamp stamp = {}) {
        std::uint64_t position = writePosition_.load(std::memory_order_relaxed);
        while (true) {
            Cell& cell = cells_[position % kCapacity];
            const std::uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lap = static_cast<std::int64_t>(sequence - position);
            if (lap == 0) {
                if (writePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    cell.message.store(message, std::memory_order_relaxed);
                    cell.stamp.store(stamp.packed(), std::memory_order_relaxed);
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
                // Another writer took this position; `position` now holds the current one.
            } else if (lap < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            } else {
                position = writePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    // The single reader (the audio thread). False when nothing is ready, or when the oldest
    // message's frame is not before `dueBefore` (a limit without a frame lets every message go).
    TV_REALTIME bool pop(std::uint32_t& message, platform::FrameStamp dueBefore = {}) {
        const std::uint64_t position = readPosition_.load(std::memory_order_relaxed);
        Cell& cell = cells_[position % kCapacity];
        if (cell.sequence.load(std::memory_order_acquire) != position + 1) return false;
        if (dueBefore.hasFrame()) {
            const auto stamp = platform::FrameStamp::fromPacked(cell.stamp.load(std::memory_order_relaxed));
            if (!stamp.dueBefore(dueBefore.frame())) return false;
        }
        message = cell.message.load(std::memory_order_relaxed);
        cell.sequence.store(position + kCapacity, std::memory_order_release);
        readPosition_.store(position + 1, std::memory_order_relaxed);
        return true;
    }

    // Messages dropped because the queue was full, since construction.
    std::uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Cell {
        std::atomic<std::uint64_t> sequence;
        std::atomic<std::uint32_t> message;
        std::atomic<std::uint64_t> stamp;  // a packed FrameStamp
    };

    alignas(64) std::atomic<std::uint64_t> writePosition_{0};
    // Written by the reader only; atomic so that nothing else can turn it into a data race.
    alignas(64) std::atomic<std::uint64_t> readPosition_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::array<Cell, kCapacity> cells_;
};
