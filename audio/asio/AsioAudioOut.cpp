/*
 * Rendered samples wait in the ring until deliver converts one block of them for the driver.
 * getWritableFrames limits what is added, so that the ring is topped up to one block and no
 * further. Both use the block size that open sets.
 */
#include "audio/asio/AsioAudioOut.h"

#include "audio/SampleConversion.h"
#include "audio/asio/AsioManager.h"

#include <algorithm>

AsioAudioOut::AsioAudioOut(std::int32_t streamIndex, const char* streamName, AsioManager* owner,
                           const platform::ASIOChannelInfo* info)
    : AudioOut(streamIndex, streamName), manager(owner), channelInfo(info) {}

int AsioAudioOut::open(int frames) {
    blockFrames = frames;
    ring.allocate(4 * frames, 0);
    return 0;
}

int AsioAudioOut::close() {
    ring.release();
    return 0;
}

int AsioAudioOut::start() { return 0; }
int AsioAudioOut::stop() { return 0; }

int AsioAudioOut::getWritableFrames() {
    const int stored = ring.getFilled();
    const int contiguous = ring.getContiguousWritable();
    const int wanted = blockFrames - stored;
    // With blocks of 512 and 200 frames stored, 312 are wanted; if 100 fit before the ring wraps,
    // 100 is returned and a later call can ask for the rest. A surplus gives 0, not a negative
    // count.
    if (contiguous >= wanted) return std::max(0, wanted);
    return contiguous;
}

void AsioAudioOut::deliver() {
    float* first = nullptr;
    float* second = nullptr;
    std::int32_t firstCount = 0;
    std::int32_t secondCount = 0;
    if (!ring.getReadRegion(blockFrames, first, firstCount, second, secondCount)) return;
    void* driverBuffer = manager->outputBuffer(index);
    if (driverBuffer == nullptr) return;
    convertToDriver(first, 0, channelInfo->type, driverBuffer, firstCount);
    if (secondCount > 0) convertToDriver(second, firstCount, channelInfo->type, driverBuffer, secondCount);
}
