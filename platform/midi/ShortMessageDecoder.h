#pragma once
// Turns a MIDI byte stream into packed short messages (status in bits 0-7, data bytes in bits
// 8-15 and 16-23), the way a MIDI-in driver does for its client:
// - running status is expanded: every message carries its status byte;
// - real-time bytes (0xF8-0xFF) come out at once as one-byte messages, wherever they stand, and
//   leave the message they interrupt intact;
// - system exclusive (0xF0 up to 0xF7, or up to the next status byte) is swallowed;
// - stray data bytes, undefined status bytes and the incomplete message a new status byte cuts
//   off are dropped.
// It allocates nothing and keeps a few bytes of state, so one lives with every device and runs on
// the device's callback thread.

#include "platform/RealTime.h"

#include <cstddef>
#include <cstdint>

namespace platform {

class ShortMessageDecoder {
public:
    // Feeds one byte; returns the packed message it completes, or 0 when it completes none.
    TV_REALTIME std::uint32_t push(std::uint8_t byte);

    // Feeds `size` bytes and calls `emit(packed)` for every message they complete.
    template <typename Emit>
    TV_REALTIME void push(const std::uint8_t* bytes, std::size_t size, Emit&& emit) {
        for (std::size_t i = 0; i < size; ++i) {
            if (const std::uint32_t message = push(bytes[i]); message != 0) emit(message);
        }
    }

    // Forgets running status and any partial message.
    TV_REALTIME void reset();

private:
    std::uint8_t status_ = 0;  // running status, or 0 when there is none
    std::uint8_t firstData_ = 0;
    std::uint8_t dataExpected_ = 0;  // data bytes the status takes (1 or 2)
    std::uint8_t dataSeen_ = 0;
    bool inSystemExclusive_ = false;
};

}  // namespace platform
