#include "platform/midi/ShortMessageDecoder.h"

namespace platform {
namespace {

std::uint32_t pack(std::uint8_t status, std::uint8_t first = 0, std::uint8_t second = 0) {
    return std::uint32_t{status} | (std::uint32_t{first} << 8) | (std::uint32_t{second} << 16);
}

// Data bytes that follow a status byte, or -1 for a status byte that starts no message.
int dataBytesOf(std::uint8_t status) {
    switch (status & 0xF0) {
    case 0xC0:  // program change
    case 0xD0:  // channel pressure
        return 1;
    case 0xF0:
        switch (status) {
        case 0xF1: return 1;  // time code quarter frame
        case 0xF2: return 2;  // song position
        case 0xF3: return 1;  // song select
        case 0xF6: return 0;  // tune request
        default: return -1;   // 0xF4, 0xF5 undefined; 0xF7 outside system exclusive
        }
    default: return 2;
    }
}

}  // namespace

std::uint32_t ShortMessageDecoder::push(std::uint8_t byte) {
    if (byte >= 0xF8) {
        // Real-time: 0xF9 and 0xFD are undefined and mean nothing to a receiver.
        if (byte == 0xF9 || byte == 0xFD) return 0;
        return pack(byte);
    }
    if (byte & 0x80) {
        // Any status byte ends system exclusive; 0xF7 is its proper end.
        inSystemExclusive_ = false;
        dataSeen_ = 0;
        status_ = 0;
        if (byte == 0xF0) {
            inSystemExclusive_ = true;
            return 0;
        }
        const int expected = dataBytesOf(byte);
        if (expected < 0) return 0;
        if (expected == 0) return pack(byte);
        status_ = byte;
        dataExpected_ = static_cast<std::uint8_t>(expected);
        return 0;
    }
    if (inSystemExclusive_ || status_ == 0) return 0;
    if (dataSeen_ == 0) {
        firstData_ = byte;
        dataSeen_ = 1;
        if (dataExpected_ > 1) return 0;
        dataSeen_ = 0;
        const std::uint8_t status = status_;
        // System common messages have no running status.
        if (status >= 0xF0) status_ = 0;
        return pack(status, byte);
    }
    dataSeen_ = 0;
    const std::uint8_t status = status_;
    if (status >= 0xF0) status_ = 0;
    return pack(status, firstData_, byte);
}

void ShortMessageDecoder::reset() { *this = ShortMessageDecoder{}; }

}  // namespace platform
