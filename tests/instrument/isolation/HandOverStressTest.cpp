// The hand-over under ThreadSanitizer: two threads stand in for the program's audio thread and
// the child's render thread, many short periods, with the child sometimes too late, so every
// path of the ownership protocol runs side by side with the other. Each answered period must
// carry that period's input and events, never a torn mix of two; with the child on a core of its
// own and sharing the audio thread's, where a late child is freed from the core.
#include "instrument/isolation/ChildHandOver.h"
#include "instrument/isolation/HostHandOver.h"
#include "instrument/isolation/SharedBlock.h"
#include "tests/instrument/isolation/EchoChild.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace isolation;

namespace {

void stressHandOver(bool shareCore) {
    SCOPED_TRACE(shareCore ? "sharing the audio thread's core" : "on a core of its own");
    SharedBlock block(*HandOverLayout::forCounts(2, 2, 128, 16));
    ASSERT_TRUE(block.valid()) << block.error();
    ChildHandOver side(block);
    isolationtest::EchoChild echo;
    std::atomic<pid_t> childThread{0};
    std::thread child([&] {
        childThread = ::gettid();
        echo.run(side);
    });

    HostHandOver host(block);
    while (childThread.load() == 0) std::this_thread::yield();
    host.shareCore(childThread.load(), shareCore);
    std::uint64_t answered = 0;
    std::uint64_t silent = 0;
    // On a thread of its own: an audio thread that shares its core stays bound to it.
    std::thread audio([&] {
        for (int period = 0; period < 20000; ++period) {
            // Every 500th period the child is held beyond the limit, then let go a few periods on.
            if (period % 500 == 0) echo.holdPeriods = true;
            if (period % 500 == 3) echo.holdPeriods = false;
            const std::uint32_t frames = 1 + static_cast<std::uint32_t>(period % 128);
            if (!host.claim(frames)) {
                ++silent;
                // A silent period still lasts a period: the child gets the time to catch up.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const auto level = static_cast<float>(period);
            for (std::uint32_t frame = 0; frame < frames; ++frame) host.input(0)[frame] = level;
            const auto events = static_cast<std::uint32_t>(period % 5);
            for (std::uint32_t i = 0; i < events; ++i) host.addEvent(static_cast<std::uint32_t>(period), 0, {});
            const auto limit = echo.holdPeriods.load() ? std::chrono::microseconds(100) : std::chrono::seconds(10);
            if (!host.handOver(frames, limit)) {
                ++silent;
                continue;
            }
            ++answered;
            ASSERT_EQ(host.output(0)[0], level + static_cast<float>(events)) << "period " << period;
            ASSERT_EQ(host.output(0)[frames - 1], level + static_cast<float>(events)) << "period " << period;
            ASSERT_EQ(host.output(1)[frames - 1], static_cast<float>(period) * static_cast<float>(events));
        }
    });
    audio.join();
    host.close();
    child.join();
    EXPECT_EQ(host.answeredPeriods(), answered);
    EXPECT_EQ(host.missedPeriods(), silent);
    EXPECT_GT(silent, 0u);
    EXPECT_GT(answered, 19000u);
}

TEST(HandOverStress, AnsweredPeriodsCarryTheirOwnInputsWhileLateOnesAreSilent) {
    for (const bool shareCore : {false, true}) stressHandOver(shareCore);
}

}  // namespace
