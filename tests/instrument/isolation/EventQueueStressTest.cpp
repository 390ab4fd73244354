// The queue that carries an isolated instance's MIDI from many threads to the audio thread:
// writers at once, a reader draining meanwhile, and a queue that fills. Every message that was
// not refused arrives once, whole (message, port and frame together), and each writer's in the
// order it wrote them.
#include "instrument/isolation/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace isolation;

namespace {

TEST(EventQueueStress, EveryAcceptedMessageArrivesOnceWholeAndInItsWritersOrder) {
    constexpr int kWriters = 4;
    constexpr std::uint32_t kEach = 50000;
    EventQueue queue;
    std::atomic<int> writing{kWriters};
    std::vector<std::uint64_t> accepted(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (std::uint32_t n = 0; n < kEach; ++n) {
                // The frame repeats the message, the port names the writer: a torn event shows.
                const HandOverEvent event{n, w, std::uint64_t{n} * 3 + static_cast<std::uint64_t>(w)};
                if (queue.push(event)) ++accepted[static_cast<std::size_t>(w)];
            }
            writing.fetch_sub(1);
        });
    }
    std::vector<std::int64_t> last(kWriters, -1);
    std::vector<std::uint64_t> received(kWriters, 0);
    HandOverEvent event{};
    bool torn = false;
    bool reordered = false;
    const auto take = [&] {
        while (queue.pop(event)) {
            const auto w = static_cast<std::size_t>(event.port);
            if (event.port < 0 || event.port >= kWriters ||
                event.stamp != std::uint64_t{event.message} * 3 + static_cast<std::uint64_t>(event.port)) {
                torn = true;
                continue;
            }
            if (static_cast<std::int64_t>(event.message) <= last[w]) reordered = true;
            last[w] = event.message;
            ++received[w];
        }
    };
    while (writing.load() > 0) take();
    for (auto& writer : writers) writer.join();
    take();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(reordered);
    std::uint64_t total = 0;
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(received[static_cast<std::size_t>(w)], accepted[static_cast<std::size_t>(w)]) << "writer " << w;
        total += accepted[static_cast<std::size_t>(w)];
    }
    EXPECT_EQ(total + queue.dropped(), std::uint64_t{kWriters} * kEach);
}

TEST(EventQueueStress, AFullQueueRefusesTheNewestAndKeepsWhatItHolds) {
    EventQueue queue;
    for (std::uint32_t n = 0; n < EventQueue::kSlots; ++n) ASSERT_TRUE(queue.push({n, 0, n}));
    EXPECT_FALSE(queue.push({999, 0, 999}));
    EXPECT_EQ(queue.dropped(), 1u);
    HandOverEvent event{};
    for (std::uint32_t n = 0; n < EventQueue::kSlots; ++n) {
        ASSERT_TRUE(queue.pop(event));
        EXPECT_EQ(event.message, n);
    }
    EXPECT_FALSE(queue.pop(event));
    EXPECT_TRUE(queue.push({7, 1, 7}));
}

}  // namespace
