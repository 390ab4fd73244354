#pragma once
// A point on the sound server's frame clock (JACK's frame time: a 32-bit count of the server's
// frames that wraps), or none. A MIDI message read from JACK carries the frame it belongs to; a
// block rendered for a JACK period carries the frame of its first sample. A message without a
// frame, or a block without one, means "as soon as possible": sources that know no frames (the
// ALSA sequencer, the user interface) and drivers that keep no such clock (DirectSound).
//
// Packed into 64 bits (the frame in the low half, a flag above it) so that it can travel through
// one atomic and through plain C-style callbacks.

#include <cstdint>

namespace platform {

class FrameStamp {
public:
    constexpr FrameStamp() = default;
    static constexpr FrameStamp at(std::uint32_t frame) { return FrameStamp(kHasFrame | frame); }
    static constexpr FrameStamp fromPacked(std::uint64_t packed) {
        return FrameStamp(packed & (kHasFrame | 0xFFFFFFFFu));
    }

    constexpr bool hasFrame() const { return (packed_ & kHasFrame) != 0; }
    constexpr std::uint32_t frame() const { return static_cast<std::uint32_t>(packed_); }
    constexpr std::uint64_t packed() const { return packed_; }
    // The stamp `frames` later; none stays none.
    constexpr FrameStamp plus(std::uint32_t frames) const { return hasFrame() ? at(frame() + frames) : FrameStamp(); }
    // Whether a message stamped so is due in a stretch of frames that ends before `limit`: its
    // frame comes before the limit (on a clock that wraps, frames less than half its range apart
    // compare the way they happened), or it has no frame. A frame further ahead than any period
    // is not on the block's clock at all (a driver with a clock of its own): it is due too, so
    // that it is never held back.
    constexpr bool dueBefore(std::uint32_t limit) const { return !hasFrame() || frame() - limit >= kFarthestAhead; }
    // More frames than any server period (JACK's largest is 8192) and whatever a full queue
    // holds back.
    static constexpr std::uint32_t kFarthestAhead = 1u << 16;
    constexpr bool operator==(const FrameStamp&) const = default;

private:
    static constexpr std::uint64_t kHasFrame = std::uint64_t{1} << 32;
    constexpr explicit FrameStamp(std::uint64_t packed) : packed_(packed) {}
    std::uint64_t packed_ = 0;
};

}  // namespace platform
