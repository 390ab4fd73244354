// Both halves of the hand-over allocate nothing, lock nothing and block only in their bounded
// futex waits: the program's side counted on its thread, the child's on its own, over answered
// periods and periods the child misses, with the child on a core of its own and sharing the
// audio thread's (where the two bind themselves, and the program frees a child that misses).
#include "instrument/isolation/ChildHandOver.h"
#include "instrument/isolation/HostHandOver.h"
#include "instrument/isolation/SharedBlock.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace isolation;

namespace {

void handOverPeriods(bool shareCore) {
    SCOPED_TRACE(shareCore ? "sharing the audio thread's core" : "on a core of its own");
    SharedBlock block(*HandOverLayout::forCounts(2, 2, 256, 64));
    ASSERT_TRUE(block.valid()) << block.error();
    ChildHandOver side(block);
    std::atomic<std::size_t> childAllocations{1};
    std::atomic<bool> lateAnswers{false};
    std::atomic<pid_t> childThread{0};
    std::thread child([&] {
        childThread = ::gettid();
        testsupport::AllocationCounter::ThisThread counter;
        while (true) {
            const auto wait = side.waitForPeriod(std::chrono::milliseconds(50));
            if (wait == ChildHandOver::Wait::Closing) break;
            if (wait != ChildHandOver::Wait::Period) continue;
            for (std::uint32_t frame = 0; frame < side.frames(); ++frame) side.output(0)[frame] = side.input(0)[frame];
            // A child that misses the limit: spin, since sleeping is what the counter forbids.
            if (lateAnswers.load()) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                while (std::chrono::steady_clock::now() < until) {
                }
            }
            side.answer();
        }
        childAllocations = counter.count();
    });

    HostHandOver host(block);
    while (childThread.load() == 0) std::this_thread::yield();
    host.shareCore(childThread.load(), shareCore);
    std::size_t answered = 0;
    // On a thread of its own: an audio thread that shares its core stays bound to it.
    std::thread audio([&] {
        testsupport::AllocationCounter::ThisThread counter;
        for (int period = 0; period < 400; ++period) {
            lateAnswers.store(period % 100 == 50);
            if (!host.claim(256)) {
                // A silent period still lasts a period; spun, since sleeping is what the counter forbids.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
                while (std::chrono::steady_clock::now() < until) {
                }
                continue;
            }
            host.input(0)[0] = 1.0f;
            host.addEvent(0x903C64, 0, platform::FrameStamp::at(static_cast<std::uint32_t>(period) * 256));
            platform::TransportPosition position;
            position.rolling = true;
            position.frame = period * 256.0;
            host.setTime(platform::FrameStamp::at(0), &position);
            const auto limit = lateAnswers.load() ? std::chrono::microseconds(200) : std::chrono::seconds(10);
            if (host.handOver(256, limit)) ++answered;
        }
        EXPECT_EQ(counter.count(), 0u);
    });
    audio.join();
    host.close();
    child.join();
    EXPECT_EQ(childAllocations.load(), 0u);
    EXPECT_GT(answered, 300u);
}

TEST(HandOverAllocation, NeitherSideAllocatesPerPeriod) {
    for (const bool shareCore : {false, true}) handOverPeriods(shareCore);
}

}  // namespace
