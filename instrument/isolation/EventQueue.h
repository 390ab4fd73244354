#pragma once
// The MIDI an isolated instance receives between two periods, on its way into the hand-over
// block: many writers (the MIDI threads, the UI thread), one reader (the audio thread, which
// moves what it finds into the block). Unlike the instance's own queue it keeps each message's
// port and frame whole, since the filter runs in the child. Bounded and lock-free: a writer takes
// a slot by advancing the write count, but only a slot whose turn (the count it was last freed
// for) has come; the reader takes a slot once its turn says it was written. A full queue drops
// the newest message and counts it.

#include "instrument/isolation/HandOverLayout.h"
#include "platform/RealTime.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace isolation {

// Not MIDI (a short message fits in 24 bits): the program's requests of the child's instance,
// queued among the messages so that the instance takes them where the program made them, as an
// instance in the program takes its own queue's marks.
inline constexpr std::uint32_t kShortMessageBits = 0x00FFFFFF;
inline constexpr std::uint32_t kReleaseSoundingNotes = 0x01000000;
inline constexpr std::uint32_t kAllNotesOffPastFilters = 0x02000000;

class EventQueue {
public:
    static constexpr std::uint64_t kSlots = 256;

    EventQueue() {
        for (std::uint64_t i = 0; i < kSlots; ++i) slots_[i].turn.store(i, std::memory_order_relaxed);
    }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Any thread. False when full (the message is dropped).
    TV_REALTIME bool push(const HandOverEvent& event) {
        std::uint64_t count = written_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[count % kSlots];
            const std::uint64_t turn = slot.turn.load(std::memory_order_acquire);
            if (turn == count) {
                if (!written_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) continue;
                slot.message.store(event.message, std::memory_order_relaxed);
                slot.port.store(event.port, std::memory_order_relaxed);
                slot.stamp.store(event.stamp, std::memory_order_relaxed);
                slot.turn.store(count + 1, std::memory_order_release);
                return true;
            }
            if (static_cast<std::int64_t>(turn - count) < 0) {
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
            count = written_.load(std::memory_order_relaxed);
        }
    }

    // The reader only. False when the oldest message is not there (yet).
    TV_REALTIME bool pop(HandOverEvent& event) {
        const std::uint64_t count = read_.load(std::memory_order_relaxed);
        Slot& slot = slots_[count % kSlots];
        if (slot.turn.load(std::memory_order_acquire) != count + 1) return false;
        event.message = slot.message.load(std::memory_order_relaxed);
        event.port = slot.port.load(std::memory_order_relaxed);
        event.stamp = slot.stamp.load(std::memory_order_relaxed);
        slot.turn.store(count + kSlots, std::memory_order_release);
        read_.store(count + 1, std::memory_order_relaxed);
        return true;
    }

    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::atomic<std::uint64_t> turn;
        std::atomic<std::uint64_t> stamp{0};
        std::atomic<std::uint32_t> message{0};
        std::atomic<std::int32_t> port{0};
    };
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::array<Slot, kSlots> slots_;
};

}  // namespace isolation
