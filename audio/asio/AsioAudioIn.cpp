/*
 * Input crosses the ring in two separate steps: capture converts one driver block straight into
 * the ring's free space, and readScaled takes frames out, applies the gain and keeps a decaying
 * peak. Both depend on open having sized the ring. Starting and stopping are empty because the
 * manager starts and stops the driver itself.
 */
#include "audio/asio/AsioAudioIn.h"

#include "audio/SampleConversion.h"
#include "audio/asio/AsioManager.h"

#include <algorithm>
#include <cmath>

AsioAudioIn::AsioAudioIn(std::int32_t streamIndex, const char* streamName, AsioManager* owner,
                         const platform::ASIOChannelInfo* info)
    : AudioIn(streamIndex, streamName), manager(owner), channelInfo(info) {}

int AsioAudioIn::start() { return 0; }
int AsioAudioIn::stop() { return 0; }

int AsioAudioIn::open(int frames) {
    blockFrames = frames;
    // Rounds up to a whole multiple of 44: 512 frames give 555 / 44 = 12 groups, so 528.
    roundedFrames = (frames + kFrameRounding - 1) / kFrameRounding * kFrameRounding;
    blockBytes = 4 * roundedFrames;
    ring.allocate(4 * roundedFrames, roundedFrames);
    return 0;
}

int AsioAudioIn::close() {
    ring.release();
    return 0;
}

bool AsioAudioIn::query(std::int32_t, std::int32_t) { return true; }

void AsioAudioIn::readScaled(int frames, float* destination) {
    if (destination == nullptr) {
        ring.read(nullptr, frames);
        return;
    }
    if (!ring.read(destination, frames)) return;
    const float from = gain.load(std::memory_order_relaxed);
    const float to = targetGain.load(std::memory_order_relaxed);
    float largest = 0.0f;
    if (from != to && frames > 0) {
        // The ramp ends one step short of the target: from 0 to 1 over 4 frames the factors are 0,
        // 0.25, 0.5 and 0.75. Storing the target as the gain afterwards lets the next block start
        // at 1.
        const float step = (to - from) / static_cast<float>(frames);
        for (int i = 0; i < frames; ++i) {
            destination[i] *= from + step * static_cast<float>(i);
            largest = std::max(largest, std::fabs(destination[i]));
        }
        gain.store(to, std::memory_order_relaxed);
    } else {
        for (int i = 0; i < frames; ++i) {
            destination[i] *= from;
            largest = std::max(largest, std::fabs(destination[i]));
        }
    }
    const float held = peak.load(std::memory_order_relaxed);
    // A louder block replaces the peak at once; otherwise the peak falls by 0.1% per call,
    // whatever the block length.
    peak.store(largest > held ? largest : held * 0.999f, std::memory_order_relaxed);
}

void AsioAudioIn::capture() {
    float* first = nullptr;
    float* second = nullptr;
    std::int32_t firstCount = 0;
    std::int32_t secondCount = 0;
    if (!ring.getWriteRegion(blockFrames, first, firstCount, second, secondCount)) return;
    const void* driverBuffer = manager->inputBuffer(index);
    if (driverBuffer == nullptr) return;
    convertFromDriver(driverBuffer, channelInfo->type, first, firstCount, second, secondCount);
}

int AsioAudioIn::getRingFrames() { return roundedFrames; }
