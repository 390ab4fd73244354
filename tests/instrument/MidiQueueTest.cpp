/*
 * Fills a MidiQueue to its capacity, then pops and pushes one message at a time over many laps,
 * checking order, refusal when full and the dropped count.
 */
#include "instrument/MidiQueue.h"

#include <gtest/gtest.h>

TEST(MidiQueue, KeepsOrderAndDropsTheNewestWhenFull) {
    MidiQueue queue;
    std::uint32_t message = 0;
    EXPECT_FALSE(queue.pop(message));
    for (std::uint32_t i = 1; i <= MidiQueue::kCapacity; ++i) EXPECT_TRUE(queue.push(i));
    EXPECT_FALSE(queue.push(9999));
    EXPECT_FALSE(queue.push(9998));
    EXPECT_EQ(queue.droppedCount(), 2u);
    // Over many laps the ring stays in order and never reads a full queue as empty.
    std::uint32_t expected = 1;
    std::uint32_t next = MidiQueue::kCapacity + 1;
    for (int round = 0; round < 1000; ++round) {
        ASSERT_TRUE(queue.pop(message));
        ASSERT_EQ(message, expected++);
        ASSERT_TRUE(queue.push(next++));
        ASSERT_FALSE(queue.push(0xDEAD));
    }
    // The two refused pushes before the loop and one in each of its 1000 rounds make 1002.
    EXPECT_EQ(queue.droppedCount(), 1002u);
    for (std::uint64_t i = 0; i < MidiQueue::kCapacity; ++i) {
        ASSERT_TRUE(queue.pop(message));
        EXPECT_EQ(message, expected++);
    }
    EXPECT_FALSE(queue.pop(message));
}
