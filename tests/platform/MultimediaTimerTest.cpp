// The timer that drives the ALSA driver's renders says, as soon as it is started, the priority
// its callbacks run at: the one its thread really has, read on that thread, real-time or not.
#include "platform/directsound/MultimediaTimer.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>

namespace {

std::atomic<int> seenPriority{-1};

void notePriority(std::uint32_t, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0) return;
    seenPriority.store(policy == SCHED_FIFO || policy == SCHED_RR ? parameters.sched_priority : 0);
}

TEST(MultimediaTimer, TellsThePriorityItsCallbacksRunAtOnceStarted) {
    const std::uint32_t timer = platform::timeSetEvent(1, 0, &notePriority, 0, platform::TIME_PERIODIC);
    ASSERT_NE(timer, 0u);
    const int told = platform::timerThreadPriority();
    EXPECT_TRUE(testsupport::waitUntil(std::chrono::seconds(10), [] { return seenPriority.load() >= 0; }));
    EXPECT_EQ(platform::timeKillEvent(timer), platform::TIMERR_NOERROR);
    EXPECT_EQ(told, seenPriority.load());
}

}  // namespace
