// The drivers' real-time paths allocate nothing: the ASIO buffer switch (capture, pump,
// conversion into the driver's half) and the DirectSound timer tick (position, lock, 16-bit
// fill, pump), counted on the thread that runs them.

#include "audio/DriverIndex.h"
#include "audio/asio/AsioManager.h"
#include "audio/directsound/DXAudioOut.h"
#include "audio/directsound/DXManager.h"
#include "tests/drivers/RenderProbe.h"
#include "tests/drivers/doubles/TestAsioDriver.h"
#include "tests/drivers/doubles/TestDirectSound.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace {

class AsioSwitchAllocationTest : public ::testing::TestWithParam<platform::ASIOSampleType> {};

TEST_P(AsioSwitchAllocationTest, BufferSwitchesAllocateNothing) {
    testdoubles::InstalledTestDriver driver{"Counting Driver"};
    driver.state->type = GetParam();
    driver.state->minSize = driver.state->maxSize = driver.state->preferredSize = 100;  // rings wrap unevenly
    RenderProbe probe;
    AsioManager manager(&probe, nullptr);
    const int index = driverIndexByName(manager, "Asio Counting Driver").value_or(-1);
    ASSERT_EQ(manager.openDriver(index), 0);
    ASSERT_EQ(manager.openStreams(0), 0);
    ASSERT_EQ(manager.start(), 0);
    const int before = probe.calls.load();
    testsupport::AllocationCounter::ThisThread counter;
    for (int i = 0; i < 500; ++i) driver.state->switchBuffers(i & 1);
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GE(probe.calls.load() - before, 500);
}

INSTANTIATE_TEST_SUITE_P(Types, AsioSwitchAllocationTest, ::testing::Values(19, 16, 17, 18, 2, 20));

TEST(DXTickAllocation, TimerTicksAllocateNothing) {
    testdoubles::TestDirectSoundSystem system{{"Speakers"}};
    testdoubles::ManualTimerService timer;
    RenderProbe probe;
    DXManager manager(&probe, nullptr);
    ASSERT_EQ(manager.setBufferSize(440), 0);
    ASSERT_EQ(manager.openDriver(0), 0);
    ASSERT_EQ(manager.openStreams(0), 0);
    ASSERT_EQ(manager.start(), 0);
    auto& cursor = system.state->secondary->playCursorFrames;
    testsupport::AllocationCounter::ThisThread counter;
    for (int i = 0; i < 2000; ++i) {
        cursor.store((cursor.load() + 44) % 8800);
        timer.tick();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(probe.totalFrames.load(), 2000 * 44 - 8800 - 440);  // all but the start-up silence
}

}  // namespace
