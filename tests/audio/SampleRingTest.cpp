/*
 * Checks a ring of float samples that is written through up to two memory segments and read by
 * copying, by skipping or as 16-bit stereo frames. Several tests first move both positions near
 * the end of a small array, by prefilling silence and skipping it, so that the next write wraps. A
 * ring filled to its capacity reads as empty, and the tests hold that as a rule. The last test
 * runs random operations on a ring and on a deque and compares the two after each step.
 */
#include "audio/SampleRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

// Writes values through the write region, as a capturing stream does.
void writeValues(SampleRing& ring, const std::vector<float>& values) {
    float* first = nullptr;
    float* second = nullptr;
    std::int32_t firstCount = 0;
    std::int32_t secondCount = 0;
    // The call moves the write position on at once, before any sample is in place, so both
    // segments must be filled before the ring is read.
    ring.getWriteRegion(static_cast<std::int32_t>(values.size()), first, firstCount, second, secondCount);
    for (std::int32_t i = 0; i < firstCount; ++i) first[i] = values[static_cast<std::size_t>(i)];
    // The second segment goes on where the first stopped: with capacity 8 and the write position
    // at 6, five values split into two at indices 6 and 7 and three from index 0.
    for (std::int32_t i = 0; i < secondCount; ++i) second[i] = values[static_cast<std::size_t>(firstCount + i)];
}

// The stored samples in reading order, taken from the array without moving anything.
std::vector<float> storedSamples(const SampleRing& ring) {
    std::vector<float> samples;
    // The modulo runs only after a sample was taken, so an empty ring of capacity 0 does not
    // divide by zero.
    for (std::int32_t i = 0, p = ring.getReadPos(); i < ring.getFilled(); ++i, p = (p + 1) % ring.getCapacity()) {
        samples.push_back(ring.getData()[p]);
    }
    return samples;
}

TEST(SampleRing, AllocateClearsAndPrefillsSilence) {
    SampleRing ring;
    ASSERT_TRUE(ring.allocate(528, 132));
    EXPECT_EQ(ring.getCapacity(), 528);
    EXPECT_EQ(ring.getFilled(), 132);
    EXPECT_EQ(storedSamples(ring), std::vector<float>(132, 0.0f));

    // A refused allocation also drops the array of the one before.
    EXPECT_FALSE(ring.allocate(0, 5));
    EXPECT_EQ(ring.getData(), nullptr);
    EXPECT_EQ(ring.getFilled(), 0);
    EXPECT_EQ(ring.getWritePos(), 0);
}

TEST(SampleRing, CapacityWritesWithoutAReadReadAsEmpty) {
    SampleRing ring;
    ring.allocate(8, 0);
    // Eight single writes bring the write position back to 0, where the read position still is,
    // and equal positions mean empty.
    for (int i = 0; i < 8; ++i) writeValues(ring, {static_cast<float>(i)});
    EXPECT_EQ(ring.getFilled(), 0);
    EXPECT_EQ(ring.getContiguousReadable(), 0);
}

TEST(SampleRing, WriteRegionWrapsIntoTwoSegments) {
    SampleRing ring;
    ring.allocate(8, 6);
    ring.read(nullptr, 6);  // readPos 6, writePos 6
    float* first = nullptr;
    float* second = nullptr;
    std::int32_t firstCount = -1;
    std::int32_t secondCount = -1;
    ASSERT_TRUE(ring.getWriteRegion(5, first, firstCount, second, secondCount));
    EXPECT_EQ(first, ring.getData() + 6);
    EXPECT_EQ(firstCount, 2);
    EXPECT_EQ(second, ring.getData());
    EXPECT_EQ(secondCount, 3);
    EXPECT_EQ(ring.getWritePos(), 3);
    EXPECT_EQ(ring.getFilled(), 5);
    // A run ends at the array's end or at the other position: 2 samples are readable from index 6,
    // and 3 are writable from index 3 up to the read position 6.
    EXPECT_EQ(ring.getContiguousReadable(), 2);
    EXPECT_EQ(ring.getContiguousWritable(), 3);
}

TEST(SampleRing, ReadCopiesAcrossTheWrapOrSkips) {
    SampleRing ring;
    ring.allocate(8, 6);
    ring.read(nullptr, 6);
    writeValues(ring, {1, 2, 3, 4, 5});
    std::vector<float> out(4, -1.0f);
    ASSERT_TRUE(ring.read(out.data(), 3));
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, -1}));
    // A null destination drops the 4, so the next read returns 5.
    ASSERT_TRUE(ring.read(nullptr, 1));
    ASSERT_TRUE(ring.read(out.data(), 1));
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(ring.getFilled(), 0);
}

TEST(SampleRing, WithoutAnArrayEveryRequestIsEmpty) {
    SampleRing ring;
    float* first = ring.getData() + 1;
    float* second = first;
    // Nonzero counts show that the zeros checked below were set by the call.
    std::int32_t firstCount = 7;
    std::int32_t secondCount = 7;
    EXPECT_FALSE(ring.getWriteRegion(4, first, firstCount, second, secondCount));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(firstCount, 0);
    EXPECT_EQ(secondCount, 0);
    EXPECT_FALSE(ring.getReadRegion(4, first, firstCount, second, secondCount));
    EXPECT_FALSE(ring.read(nullptr, 4));
    EXPECT_EQ(ring.getFilled(), 0);
    EXPECT_EQ(ring.getContiguousWritable(), 0);
    EXPECT_TRUE(ring.ensureContiguous(0));
    EXPECT_FALSE(ring.ensureContiguous(1));
}

// A count above the capacity or below zero must keep every segment inside the array.
TEST(SampleRing, OversizedOrNegativeCountsStayInsideTheArray) {
    for (const std::int32_t n : {9, 20, 1000000, -1, -9}) {
        SCOPED_TRACE(n);
        SampleRing ring;
        ring.allocate(8, 6);
        ring.read(nullptr, 6);
        float* first = nullptr;
        float* second = nullptr;
        std::int32_t firstCount = 0;
        std::int32_t secondCount = 0;
        ASSERT_TRUE(ring.getWriteRegion(n, first, firstCount, second, secondCount));
        const float* end = ring.getData() + ring.getCapacity();
        EXPECT_GE(firstCount, 0);
        EXPECT_GE(secondCount, 0);
        EXPECT_LE(first + firstCount, end);
        // The second segment begins at the array's start and must end before the first, or one
        // slot would be handed out twice.
        EXPECT_LE(second + secondCount, first);
        EXPECT_LE(firstCount + secondCount, ring.getCapacity());
        EXPECT_GE(ring.getWritePos(), 0);
        EXPECT_LT(ring.getWritePos(), ring.getCapacity());
        // Writing the whole region must not leave the array (AddressSanitizer watches this).
        for (std::int32_t i = 0; i < firstCount; ++i) first[i] = 1.0f;
        for (std::int32_t i = 0; i < secondCount; ++i) second[i] = 1.0f;

        // The 9 extra elements keep index 8 in range even for a negative count. A ring of eight
        // can fill indices 0 to 7 at most, so index 8 must keep its -1.
        std::vector<float> out(static_cast<std::size_t>(std::max(n, 0)) + 9, -1.0f);
        ASSERT_TRUE(ring.read(out.data(), n));
        EXPECT_EQ(out[8], -1.0f) << "read more than the ring holds";
        EXPECT_GE(ring.getReadPos(), 0);
        EXPECT_LT(ring.getReadPos(), ring.getCapacity());
    }
}

TEST(SampleRing, PrefillIsKeptInsideTheRing) {
    SampleRing ring;
    ring.allocate(8, 8);
    EXPECT_EQ(ring.getWritePos(), 0);  // eight samples of silence read as empty, like eight writes
    ring.allocate(8, -3);
    EXPECT_EQ(ring.getWritePos(), 0);
    // 11 % 8 = 3, where eleven single writes would end too.
    ring.allocate(8, 11);
    EXPECT_EQ(ring.getWritePos(), 3);
}

TEST(SampleRing, ReadInt16TruncatesIntoInterleavedStereo) {
    SampleRing left;
    SampleRing right;
    left.allocate(4, 0);
    right.allocate(4, 0);
    writeValues(left, {1.0f, -1.0f, 0.99999f});
    writeValues(right, {0.5f, -0.5f, 0.0f});
    std::int16_t frames[6] = {};
    // The second argument is the slot within a stereo frame: left fills elements 0, 2 and 4, right
    // fills 1, 3 and 5.
    left.readInt16(frames, 0, 3);
    right.readInt16(frames, 1, 3);
    EXPECT_EQ(frames[0], 32767);
    EXPECT_EQ(frames[2], -32767);
    // 0.99999 * 32767 is about 32766.67, which is cut to 32766 where rounding would give 32767.
    EXPECT_EQ(frames[4], 32766);
    EXPECT_EQ(frames[1], 16383);
    // -16383.5 is cut toward zero; a floor would give -16384.
    EXPECT_EQ(frames[3], -16383);
    EXPECT_EQ(frames[5], 0);
    EXPECT_EQ(left.getFilled(), 0);

    // Across the wrap, and a missing ring plays silence.
    writeValues(left, {0.25f, 0.25f, 0.25f});
    SampleRing none;
    std::int16_t more[6] = {1, 1, 1, 1, 1, 1};
    // The three samples lie at indices 3, 0 and 1 of the four, and 0.25 * 32767 = 8191.75 is cut
    // to 8191.
    left.readInt16(more, 0, 3);
    none.readInt16(more, 1, 3);
    EXPECT_EQ(more[0], 8191);
    EXPECT_EQ(more[4], 8191);
    EXPECT_EQ(more[1], 0);
    EXPECT_EQ(more[5], 0);
}

TEST(SampleRing, EnsureContiguousJoinsAWrappedRun) {
    SampleRing ring;
    ring.allocate(8, 5);
    ring.read(nullptr, 5);
    writeValues(ring, {1, 2, 3, 4, 5, 6});  // 3 at the end, 3 at the start
    ASSERT_EQ(ring.getContiguousReadable(), 3);
    EXPECT_TRUE(ring.ensureContiguous(6));
    EXPECT_EQ(ring.getContiguousReadable(), 6);
    EXPECT_EQ(storedSamples(ring), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(ring.ensureContiguous(7));
}

// A deque that behaves as the ring should, driven by the same random operations. The users of a
// ring never let it hold `capacity` samples, so neither does the sequence.
TEST(SampleRing, CompactionKeepsContentsAgainstAModelRing) {
    std::mt19937 random(20241216u);
    // Counting on across all sequences keeps written values distinct, so a misplaced sample shows.
    // At most 400 * 60 * 39 = 936000 are written, which a float still holds exactly.
    float nextValue = 1.0f;
    for (int sequence = 0; sequence < 400; ++sequence) {
        const std::int32_t capacity = std::uniform_int_distribution<std::int32_t>(2, 40)(random);
        const std::int32_t prefill = std::uniform_int_distribution<std::int32_t>(0, capacity - 1)(random);
        SampleRing ring;
        ring.allocate(capacity, prefill);
        std::deque<float> model(static_cast<std::size_t>(prefill), 0.0f);
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(testing::Message() << "sequence " << sequence << " step " << step);
            const auto stored = static_cast<std::int32_t>(model.size());
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0: {  // write
                // The bound keeps at least one slot free, since a full ring would read as empty:
                // with capacity 8 and 5 stored, at most 2 are written.
                const std::int32_t n = std::uniform_int_distribution<std::int32_t>(0, capacity - 1 - stored)(random);
                std::vector<float> values;
                for (std::int32_t i = 0; i < n; ++i) values.push_back(nextValue++);
                writeValues(ring, values);
                model.insert(model.end(), values.begin(), values.end());
                break;
            }
            case 1: {  // read
                const std::int32_t n = std::uniform_int_distribution<std::int32_t>(0, stored)(random);
                std::vector<float> out(static_cast<std::size_t>(n));
                ring.read(out.data(), n);
                ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin()));
                model.erase(model.begin(), model.begin() + n);
                break;
            }
            case 2: {  // make a run contiguous, possibly longer than what is stored
                // The range takes in -1 and 0, which must succeed without any work, and up to two
                // samples more than are stored, which must be refused.
                const std::int32_t n = std::uniform_int_distribution<std::int32_t>(-1, stored + 2)(random);
                const bool contiguous = ring.ensureContiguous(n);
                EXPECT_EQ(contiguous, n <= stored);
                if (contiguous && n > 0) {
                    ASSERT_GE(ring.getContiguousReadable(), n);
                    ASSERT_TRUE(std::equal(ring.getData() + ring.getReadPos(), ring.getData() + ring.getReadPos() + n,
                                           model.begin()));
                }
                break;
            }
            default: {  // compact to the end
                // One call may do only part of the work and then returns false. Counting the calls
                // turns a compaction that makes no progress into a failure instead of a hang.
                int steps = 0;
                while (!ring.compact()) ASSERT_LT(++steps, capacity) << "compaction does not finish";
                EXPECT_EQ(ring.getContiguousReadable(), stored);
                break;
            }
            }
            ASSERT_EQ(ring.getFilled(), static_cast<std::int32_t>(model.size()));
            ASSERT_EQ(storedSamples(ring), std::vector<float>(model.begin(), model.end()));
        }
    }
}

}  // namespace
