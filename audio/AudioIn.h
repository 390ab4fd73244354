#pragma once
// One driver input channel. A back end derives from it; the block pump lets it capture one
// driver period into its ring and hands ring memory to the render callback.

#include "audio/SampleRing.h"
#include "platform/RealTime.h"

#include <atomic>
#include <cstdint>
#include <string>

class AudioIn {
public:
    AudioIn(std::int32_t index, const char* name);
    AudioIn(const AudioIn&) = delete;
    AudioIn& operator=(const AudioIn&) = delete;

    // Slot order of the stream interface.
    virtual ~AudioIn();
    virtual int start() = 0;
    virtual int stop() = 0;
    virtual int open(int frames) = 0;  // allocate the ring
    virtual int close() = 0;           // release the ring
    virtual bool query(std::int32_t first, std::int32_t second) = 0;
    // The smaller of the ring's contiguous readable run and limit.
    TV_REALTIME virtual int getReadableFrames(int limit);
    // Makes `frames` samples contiguous when they are stored, then takes the read region of the
    // smaller of `frames` and the stored count and hands back its first segment and length.
    TV_REALTIME virtual void getReadBuffer(int frames, float*& buffer, int& count);
    // Takes `frames` samples into destination with the gain ramp and peak meter, or skips them.
    TV_REALTIME virtual void readScaled(int frames, float* destination) = 0;
    // Moves one driver period from the driver into the ring.
    TV_REALTIME virtual void capture() = 0;
    virtual int getRingFrames() = 0;

    std::int32_t getIndex() const { return index; }
    const std::string& getName() const { return name; }
    SampleRing& getRing() { return ring; }
    const SampleRing& getRing() const { return ring; }

    // Gain and meter: the user-interface thread sets the target and reads the peak while the
    // driver's thread ramps and measures, so these are atomics.
    float getGain() const { return gain.load(std::memory_order_relaxed); }
    float getTargetGain() const { return targetGain.load(std::memory_order_relaxed); }
    void setTargetGain(float value) { targetGain.store(value, std::memory_order_relaxed); }
    float getPeak() const { return peak.load(std::memory_order_relaxed); }

protected:
    std::int32_t index;
    std::string name;  // a copy, so it stays valid whatever the manager does with its own text
    std::atomic<float> gain{1.0f};
    std::atomic<float> targetGain{1.0f};
    std::atomic<float> peak{0.0f};
    SampleRing ring;
};
