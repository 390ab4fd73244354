#pragma once
// An instance's key range as one word (low key in bits 0-31, high key in bits 32-63), so that the
// MIDI threads read the pair with one load while the user-interface thread changes it.

#include <cstdint>

inline std::uint64_t packKeyRange(int low, int high) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(low)) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32);
}

inline int keyLowOf(std::uint64_t range) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(range & 0xFFFFFFFFu));
}

inline int keyHighOf(std::uint64_t range) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(range >> 32)); }
