#pragma once
// A ring of 32-bit float samples between a driver's period and the engine's rendering. One
// stream owns one ring; its producer and consumer both run on the driver's thread, and the
// user-interface thread only allocates and releases it while the driver is stopped, so the
// positions are plain fields.
//
// The ring is empty when readPos == writePos, so a ring that was given `capacity` samples
// without a read reads as empty: writers keep at most one block beyond what the reader took,
// and every ring is at least two blocks long.

#include "platform/RealTime.h"

#include <cstdint>
#include <memory>

class SampleRing {
public:
    SampleRing() = default;
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // Drops any old array; with capacity > 0 allocates `capacity` samples of 0.0 and starts
    // holding `prefill` of them (prefill is taken modulo the capacity, a negative one as 0).
    // Result: whether the ring now has an array (false for capacity <= 0 or when memory ran out).
    bool allocate(std::int32_t capacity, std::int32_t prefill);
    void release();

    TV_REALTIME std::int32_t getFilled() const;
    TV_REALTIME std::int32_t getContiguousWritable() const;
    TV_REALTIME std::int32_t getContiguousReadable() const;

    // Hands out the next n samples to write (read) as up to two segments, the second starting at
    // the array's start, and moves writePos (readPos) on by n. A count above the capacity is
    // taken as the capacity and a negative one as 0, so the segments never leave the array.
    // Without an array: null segments, zero counts, result false.
    TV_REALTIME bool getWriteRegion(std::int32_t n, float*& first, std::int32_t& firstCount, float*& second,
                                    std::int32_t& secondCount);
    TV_REALTIME bool getReadRegion(std::int32_t n, float*& first, std::int32_t& firstCount, float*& second,
                                   std::int32_t& secondCount);

    // Takes n samples (clamped like the regions) into destination, or skips them when it is null.
    TV_REALTIME bool read(float* destination, std::int32_t n);

    // destination[channel + 2 * i] = sample i × 32767, truncated toward zero: with channels 0 and
    // 1 two rings fill one interleaved stereo block. Without an array it writes silence.
    TV_REALTIME void readInt16(std::int16_t* destination, int channel, std::int32_t n);

    // One step of moving the stored samples so that they read in one piece; true when done.
    TV_REALTIME bool compact();
    // Compacts until the next n stored samples read in one piece; true when at least n do.
    TV_REALTIME bool ensureContiguous(std::int32_t n);

    float* getData() const { return data.get(); }
    std::int32_t getCapacity() const { return capacity; }
    std::int32_t getReadPos() const { return readPos; }
    std::int32_t getWritePos() const { return writePos; }

private:
    TV_REALTIME std::int32_t clampCount(std::int32_t n) const;
    TV_REALTIME bool takeRegion(std::int32_t& position, std::int32_t n, float*& first, std::int32_t& firstCount,
                                float*& second, std::int32_t& secondCount);

    std::unique_ptr<float[]> data;
    std::int32_t capacity = 0;
    std::int32_t readPos = 0;
    std::int32_t writePos = 0;
};
