/*
 * Computes where a block's header, events and channel buffers lie, each starting on a 64-byte
 * boundary, after refusing counts out of bounds.
 */
#include "instrument/isolation/HandOverLayout.h"

namespace isolation {
namespace {

constexpr std::size_t kLine = 64;

// 0 stays 0, 1 gives 64, 64 stays 64 and 65 gives 128.
constexpr std::size_t roundUp(std::size_t size) { return (size + kLine - 1) / kLine * kLine; }

}  // namespace

std::optional<HandOverLayout> HandOverLayout::forCounts(std::uint32_t inputCount, std::uint32_t outputCount,
                                                        std::uint32_t maxFrames, std::uint32_t maxEvents) {
    // Checked before any arithmetic, so the sums below cannot wrap: at most 128 channels of 32768
    // bytes, 4 MiB.
    if (inputCount > kMaxChannels || outputCount > kMaxChannels) return std::nullopt;
    if (maxFrames == 0 || maxFrames > kMaxFrames || maxEvents > kMaxEvents) return std::nullopt;
    HandOverLayout layout;
    layout.inputCount_ = inputCount;
    layout.outputCount_ = outputCount;
    layout.maxFrames_ = maxFrames;
    layout.maxEvents_ = maxEvents;
    layout.eventsOffset_ = roundUp(sizeof(HandOverHeader));
    // With no events, the channels start right at the events' offset.
    layout.channelsOffset_ = layout.eventsOffset_ + roundUp(sizeof(HandOverEvent) * maxEvents);
    layout.channelStride_ = roundUp(sizeof(float) * maxFrames);
    layout.totalSize_ = layout.channelsOffset_ + layout.channelStride_ * (inputCount + outputCount);
    return layout;
}

}  // namespace isolation
