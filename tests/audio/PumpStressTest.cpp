// The user-interface thread reads and sets a running manager's shared fields while the driver's
// thread pumps; ThreadSanitizer checks that every one of them is handed over safely.
#include "tests/audio/TestStreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace audiotest;

namespace {

// Adds instead of assigning, so the final 0.5 also shows that the output block was cleared before
// the callback ran.
void addConstant(float**, int, float** outputs, int outputCount, int frames, void*) {
    for (int l = 0; l < outputCount; ++l) {
        for (int f = 0; f < frames; ++f) outputs[l][f] += 0.5f;
    }
}

TEST(PumpStress, SharedFieldsWhileTheDriverRuns) {
    RecordingHost host;
    host.callback = addConstant;
    TestManager manager(&host);
    TestIn& in = manager.addTestInput();
    TestOut& out = manager.addTestOutput();
    ASSERT_EQ(manager.openStreams(64), 0);
    ASSERT_EQ(manager.start(), 0);

    constexpr int kPeriods = 2000;
    std::atomic<bool> driverDone{false};
    std::thread driver([&] {
        for (int period = 0; period < kPeriods; ++period) manager.process();
        // Pairs with the acquire load in the loop below, which ends once the driver has pumped its
        // last period.
        driverDone.store(true, std::memory_order_release);
    });
    // Summing what is read gives the reads a use.
    float seen = 0.0f;
    for (int i = 0; !driverDone.load(std::memory_order_acquire); ++i) {
        // Sizes run from 64 to 70 while the streams stay open at 64. The pump must still render
        // one block per period.
        manager.setBufferSize(64 + i % 7);
        manager.setSampleRate(i % 2 != 0 ? 48000.0f : 44100.0f);
        in.setTargetGain(static_cast<float>(i % 10) / 10.0f);
        seen += in.getPeak() + in.getGain() + manager.getSampleRate();
        seen += static_cast<float>(manager.getBufferSize() + manager.getOutputCount() + manager.getInputCount());
    }
    // The join comes before the checks, so the plain counters are read when no other thread can
    // write them.
    driver.join();
    manager.stop();
    EXPECT_GE(seen, 0.0f);
    EXPECT_EQ(out.deliveries, kPeriods);
    EXPECT_EQ(host.calls, kPeriods);
    EXPECT_EQ(out.delivered[0], 0.5f);
}

}  // namespace
