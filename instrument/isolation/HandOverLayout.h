#pragma once
// The shared-memory block through which the program hands an isolated instance one period and
// takes its outputs back: a header, the period's MIDI events, then one buffer per input and per
// output, each the largest block long. Its size follows from the counts alone, so neither side
// allocates once it is mapped.
//
// Who writes what is decided by two sequence numbers in the header. While `reply` equals
// `request` the block is the program's: it writes the inputs, the events and the period's fields,
// then stores `request + 1` (release) and wakes the child. The block is then the child's until it
// stores that number in `reply` (release) and wakes the program, which reads the outputs. A
// child that answers late still owns the block until it answers: the program hands it nothing
// new meanwhile, so the two never touch the same bytes at once.

#include "platform/TransportSource.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace isolation {

inline constexpr std::uint32_t kHandOverMagic = 0x54764831;  // "TvH1"
inline constexpr std::uint32_t kHandOverVersion = 4;

// Bounds the child checks a block against before it trusts one: no period is longer than JACK's
// largest, and no instance has more channels than the driver outputs the engine can address.
inline constexpr std::uint32_t kMaxChannels = 64;
inline constexpr std::uint32_t kMaxFrames = 8192;
inline constexpr std::uint32_t kMaxEvents = 1024;

// One MIDI message as the instance's receiveMidi takes it.
struct HandOverEvent {
    std::uint32_t message;
    std::int32_t port;
    std::uint64_t stamp;  // platform::FrameStamp, packed
};

struct HandOverHeader {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t inputCount;
    std::uint32_t outputCount;
    std::uint32_t maxFrames;
    std::uint32_t maxEvents;
    std::uint64_t totalSize;

    // The sequence numbers (see above), each a futex word on a cache line of its own.
    alignas(64) std::atomic<std::uint32_t> request;
    alignas(64) std::atomic<std::uint32_t> reply;
    // Set by the program when the child is to end its render loop.
    std::atomic<std::uint32_t> closing;
    // Stored by the child with each answer: the frames its plug-in delays its output by, which
    // the plug-in may change at any time. The program reads it whenever it likes.
    std::atomic<std::int32_t> initialDelay;
    // Counted up by the child each time its plug-in's state changed (a program change that came
    // as MIDI): the program marks the instance modified when it sees the count move.
    std::atomic<std::uint32_t> stateChanges;
    // Set by the program with each period: 1 while a core is spare for the child to look for the
    // next period awake, 0 when its children outnumber the spare cores and must sleep until woken.
    std::atomic<std::uint32_t> lookAhead;
    // Set by the program with each period: the core its audio thread is bound to, for the child's
    // render thread to bind itself to as well (CoreBinding.h); -1 while the child is to run
    // wherever the system puts it.
    std::atomic<std::int32_t> core;
    // Set by the child before it takes the block: its render thread's id in the system, which the
    // program checks belongs to the child before it uses it, to free a render thread that misses
    // its periods from the audio thread's core.
    std::atomic<std::int32_t> renderThread;

    // The period, written by the program while it owns the block.
    alignas(64) std::uint32_t frames;
    std::uint32_t eventCount;
    std::uint64_t firstFrame;  // platform::FrameStamp, packed
    // The song position as the program's transport gave it at the period's start, when
    // `hasTransport`: the child answers its plug-in's time requests from it.
    std::uint32_t hasTransport;
    platform::TransportPosition transport;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

// Where each part of a block lies, from the counts alone.
class HandOverLayout {
public:
    // None for counts beyond the bounds above (or no frames at all).
    static std::optional<HandOverLayout> forCounts(std::uint32_t inputCount, std::uint32_t outputCount,
                                                   std::uint32_t maxFrames, std::uint32_t maxEvents = kMaxEvents);

    std::uint32_t inputCount() const { return inputCount_; }
    std::uint32_t outputCount() const { return outputCount_; }
    std::uint32_t maxFrames() const { return maxFrames_; }
    std::uint32_t maxEvents() const { return maxEvents_; }
    std::size_t totalSize() const { return totalSize_; }
    std::size_t eventsOffset() const { return eventsOffset_; }
    std::size_t inputOffset(std::uint32_t input) const { return channelsOffset_ + input * channelStride_; }
    std::size_t outputOffset(std::uint32_t output) const {
        return channelsOffset_ + (inputCount_ + output) * channelStride_;
    }

private:
    std::uint32_t inputCount_ = 0;
    std::uint32_t outputCount_ = 0;
    std::uint32_t maxFrames_ = 0;
    std::uint32_t maxEvents_ = 0;
    std::size_t eventsOffset_ = 0;
    std::size_t channelsOffset_ = 0;
    std::size_t channelStride_ = 0;
    std::size_t totalSize_ = 0;
};

}  // namespace isolation
