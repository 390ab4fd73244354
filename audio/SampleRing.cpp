/*
 * Keeps samples in one array between two wrapping positions; the stored run goes from readPos up
 * to writePos and may continue at index 0. Reads and writes share one region routine that advances
 * the position at once, so the caller copies through the returned pointers afterwards. Compacting
 * moves both the samples and the positions, so segments handed out earlier no longer match the
 * ring.
 */
#include "audio/SampleRing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The ranges may overlap when a ring is compacted, hence memmove; a zero count leaves the pointers
// untouched.
void moveSamples(float* to, const float* from, std::int32_t count) {
    if (count > 0) std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(float));
}

}  // namespace

bool SampleRing::allocate(std::int32_t newCapacity, std::int32_t prefill) {
    // Released first, so a failed allocation leaves an empty ring of capacity 0.
    release();
    if (newCapacity <= 0) return false;
    data.reset(new (std::nothrow) float[static_cast<std::size_t>(newCapacity)]());
    if (!data) return false;
    capacity = newCapacity;
    readPos = 0;
    // With capacity 512, a prefill of 600 leaves writePos at 88, and one of 512 reads as empty.
    writePos = prefill > 0 ? prefill % capacity : 0;
    return true;
}

void SampleRing::release() {
    data.reset();
    capacity = 0;
    readPos = 0;
    writePos = 0;
}

std::int32_t SampleRing::getFilled() const {
    if (!data) return 0;
    return writePos >= readPos ? writePos - readPos : capacity - readPos + writePos;
}

std::int32_t SampleRing::getContiguousWritable() const {
    return writePos < readPos ? readPos - writePos : capacity - writePos;
}

std::int32_t SampleRing::getContiguousReadable() const {
    return readPos > writePos ? capacity - readPos : writePos - readPos;
}

std::int32_t SampleRing::clampCount(std::int32_t n) const { return std::clamp(n, 0, capacity); }

bool SampleRing::takeRegion(std::int32_t& position, std::int32_t n, float*& first, std::int32_t& firstCount,
                            float*& second, std::int32_t& secondCount) {
    if (!data) {
        first = second = nullptr;
        firstCount = secondCount = 0;
        return false;
    }
    n = clampCount(n);
    const std::int32_t untilEnd = capacity - position;
    first = data.get() + position;
    firstCount = std::min(n, untilEnd);
    second = data.get();
    secondCount = n > untilEnd ? n - untilEnd : 0;
    // Capacity 8, position 6 and n 5 give two samples at index 6, three at index 0 and a new
    // position of 3.
    position = (position + n) % capacity;
    return true;
}

bool SampleRing::getWriteRegion(std::int32_t n, float*& first, std::int32_t& firstCount, float*& second,
                                std::int32_t& secondCount) {
    return takeRegion(writePos, n, first, firstCount, second, secondCount);
}

bool SampleRing::getReadRegion(std::int32_t n, float*& first, std::int32_t& firstCount, float*& second,
                               std::int32_t& secondCount) {
    return takeRegion(readPos, n, first, firstCount, second, secondCount);
}

bool SampleRing::read(float* destination, std::int32_t n) {
    float* first = nullptr;
    float* second = nullptr;
    std::int32_t firstCount = 0;
    std::int32_t secondCount = 0;
    if (!getReadRegion(n, first, firstCount, second, secondCount)) return false;
    if (destination != nullptr) {
        moveSamples(destination, first, firstCount);
        moveSamples(destination + firstCount, second, secondCount);
    }
    return true;
}

void SampleRing::readInt16(std::int16_t* destination, int channel, std::int32_t n) {
    if (!data) {
        for (std::int32_t i = 0; i < n; ++i) destination[channel + 2 * i] = 0;
        return;
    }
    // Unlike the region calls, n is not clamped to the capacity here; the position wraps as often
    // as needed.
    std::int32_t position = readPos;
    for (std::int32_t i = 0; i < n; ++i) {
        // The engine has already limited samples to [-1, 1], so the product fits 16 bits.
        destination[channel + 2 * i] = static_cast<std::int16_t>(data[position] * 32767.0f);
        if (++position == capacity) position = 0;
    }
    readPos = position;
}

bool SampleRing::compact() {
    float* const samples = data.get();
    if (readPos == writePos) {
        readPos = writePos = 0;
        return true;
    }
    if (writePos > readPos) {
        // Unwrapped: move the stored run to the end of the array.
        const std::int32_t stored = writePos - readPos;
        moveSamples(samples + capacity - stored, samples + readPos, stored);
        readPos = capacity - stored;
        writePos = 0;
        return true;
    }
    // Wrapped: rotate everything up by c through the free gap. The older samples at the end of
    // the array shrink by c each step until they meet the array's end.
    const std::int32_t older = capacity - readPos;
    const std::int32_t gap = readPos - writePos;
    const std::int32_t c = std::min(older, gap);
    // The order matters: the newer samples leave the front before the oldest c overwrite it, and
    // only then may the rest slide over the end. With capacity 8, readPos 5 and writePos 3, c is 2
    // and the positions become 7 and 5; the next step has c 1 and ends at 0 and 6.
    moveSamples(samples + c, samples, writePos);
    moveSamples(samples, samples + capacity - c, c);
    if (older > c) moveSamples(samples + readPos + c, samples + readPos, older - c);
    readPos = (readPos + c) % capacity;
    writePos = (writePos + c) % capacity;
    return older == c;
}

bool SampleRing::ensureContiguous(std::int32_t n) {
    if (n > 0 && getContiguousReadable() >= n) return true;
    // Terminates because each wrapped step keeps the gap and shortens the older part by at least
    // one sample. Afterwards the whole content is one piece, so false means fewer than n are
    // stored.
    while (!compact()) {
    }
    return getContiguousReadable() >= n;
}
