/*
 * Tells the block pump how many captured frames it can take and lends it ring memory to read them
 * from.
 */
#include "audio/AudioIn.h"

#include <algorithm>

AudioIn::AudioIn(std::int32_t streamIndex, const char* streamName)
    : index(streamIndex), name(streamName != nullptr ? streamName : "") {}

AudioIn::~AudioIn() = default;

int AudioIn::getReadableFrames(int limit) { return std::min(ring.getContiguousReadable(), limit); }

void AudioIn::getReadBuffer(int frames, float*& buffer, int& count) {
    // Must come first: only the first segment is handed back, so a wrapped run would lose its
    // tail.
    ring.ensureContiguous(frames);
    const int available = std::min(frames, ring.getFilled());
    float* second = nullptr;
    std::int32_t secondCount = 0;
    ring.getReadRegion(available, buffer, count, second, secondCount);
}
