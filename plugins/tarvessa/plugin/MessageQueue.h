#pragma once
// Short MIDI messages from the user-interface thread (computer keys, the on-screen keyboard) to
// the audio thread: a fixed ring with one writer and one reader and no lock. The writer publishes
// an entry with a release store of its index; the reader acquires it before reading the entry.

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvessa {

struct ShortMessage {
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

class MessageQueue {
public:
    static constexpr std::uint32_t kCapacity = 256;

    // Writer side. A full queue refuses the message rather than overwrite one not yet read.
    bool push(ShortMessage message) {
        const std::uint32_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) >= kCapacity) return false;
        entries_[write % kCapacity] = message;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    // Reader side.
    bool pop(ShortMessage& message) {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire)) return false;
        message = entries_[read % kCapacity];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<ShortMessage, kCapacity> entries_{};
    std::atomic<std::uint32_t> write_{0};
    std::atomic<std::uint32_t> read_{0};
};

}  // namespace tarvessa
