// The audio facade over both protocols, with test devices and a test ASIO driver: its start
// state, the order of stop, close and open steps, and the render callback.

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "audio/asio/AsioManager.h"
#include "audio/directsound/DXAudioOut.h"
#include "audio/directsound/DXManager.h"
#include "tests/drivers/doubles/TestAsioDriver.h"
#include "tests/drivers/doubles/TestDirectSound.h"

#include <gtest/gtest.h>

using testdoubles::InstalledTestDriver;
using testdoubles::ManualTimerService;
using testdoubles::TestDirectSoundSystem;

namespace {

struct RenderLog {
    int calls = 0;
    int frames = 0;
};

// Adds to the outputs instead of assigning, so a result of exactly 0.5 also shows that the buffers
// were silent before the callback ran.
void addHalf(float**, int, float** outputs, int outputCount, int frames, void* context) {
    auto* log = static_cast<RenderLog*>(context);
    ++log->calls;
    log->frames += frames;
    for (int c = 0; c < outputCount; ++c) {
        for (int i = 0; i < frames; ++i) outputs[c][i] += 0.5f;
    }
}

class AudioFacadeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(audio.start(&windowObject), 0); }
    // Searches the drivers of the current protocol, so an ASIO name is found only after switching
    // to ASIO. A missing name gives -1, which setDriver takes as "no driver" and answers with
    // success.
    int asioIndex(const std::string& name) { return driverIndexByName(audio, name).value_or(-1); }

    // The test devices, timer and ASIO driver are declared before the facade, so they are in place
    // when it starts and outlive it when it closes its drivers.
    TestDirectSoundSystem system{{"Speakers", "Headphones"}};
    ManualTimerService timer;
    InstalledTestDriver asioDriver{"Test Driver"};
    int windowObject = 0;
    Audio audio;
};

// Uses no fixture, because the fixture's SetUp already starts the facade.
TEST(AudioFacadeBeforeStart, AnswersWithoutAProtocol) {
    Audio audio;
    EXPECT_EQ(audio.getProtocol(), -1);
    EXPECT_EQ(audio.isSampleRateSupported(44100.0f), -350);
    EXPECT_EQ(audio.getSampleRate(), 0.0f);
    EXPECT_EQ(audio.getBufferSize(), 0);
    EXPECT_EQ(audio.getOutputCount(), 0);
    EXPECT_EQ(audio.getOutputName(0), "");
    EXPECT_FALSE(audio.hasControlPanel());
    // An arbitrary marker: finding it afterwards shows that the call left its arguments alone
    // instead of writing zeros.
    int minimum = -7;
    int maximum = -7;
    int granularity = -7;
    audio.getBufferSizeRange(minimum, maximum, granularity);
    EXPECT_EQ(minimum, -7);
    EXPECT_EQ(maximum, -7);
    EXPECT_EQ(granularity, -7);
}

TEST_F(AudioFacadeTest, StartsOnDirectXWithNoDriverAt44100) {
    EXPECT_EQ(audio.getProtocolCount(), 2);
    EXPECT_EQ(audio.getProtocolName(0), "Direct X");
    EXPECT_EQ(audio.getProtocolName(1), "Asio");
    EXPECT_EQ(audio.getProtocolName(2), "");
    EXPECT_EQ(audio.getProtocol(), 0);
    EXPECT_EQ(audio.getDriver(), -1);
    EXPECT_EQ(audio.getSampleRate(), 44100.0f);
    EXPECT_EQ(audio.getDriverCount(), 2);
    EXPECT_EQ(audio.getDriverName(1), "Headphones");
    int minimum = 0;
    int maximum = 0;
    int granularity = 0;
    audio.getBufferSizeRange(minimum, maximum, granularity);
    // The limits are whole multiples of the granularity: 5 * 44 = 220 and 100 * 44 = 4400.
    EXPECT_EQ(minimum, 220);
    EXPECT_EQ(maximum, 4400);
    EXPECT_EQ(granularity, 44);
}

TEST_F(AudioFacadeTest, SettingADriverOpensItsStreamsAndStartsIt) {
    ASSERT_EQ(audio.setDriver(1), 0);
    EXPECT_EQ(audio.getDriver(), 1);
    EXPECT_EQ(audio.getOutputCount(), 2);
    EXPECT_TRUE(timer.active());
    EXPECT_EQ(audio.setDriver(1), 0);  // the same driver: nothing happens
    // Still one device after two calls, so the second returned before closing or opening anything.
    EXPECT_EQ(system.state->devicesCreated, 1);
}

TEST_F(AudioFacadeTest, DriverMinusOneStopsAndClosesTheRunningDriver) {
    ASSERT_EQ(audio.setDriver(0), 0);
    ASSERT_TRUE(timer.active());
    EXPECT_EQ(audio.setDriver(-1), 0);
    EXPECT_EQ(audio.getDriver(), -1);
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(system.state->devicesAlive, 0);
}

// An early return like that of setDriver: choosing the protocol already in use must not interrupt
// the driver that is playing.
TEST_F(AudioFacadeTest, SelectingTheCurrentProtocolClosesNothing) {
    ASSERT_EQ(audio.setDriver(0), 0);
    EXPECT_EQ(audio.setProtocol(0), 0);
    EXPECT_TRUE(timer.active());
    EXPECT_EQ(audio.getDriver(), 0);
}

TEST_F(AudioFacadeTest, SwitchingProtocolsStopsAndClosesTheDriverFirst) {
    ASSERT_EQ(audio.setDriver(0), 0);
    ASSERT_EQ(audio.setProtocol(1), 0);
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(system.state->devicesAlive, 0);
    EXPECT_EQ(audio.getManager(0)->getOutputCount(), 0);  // the driver was closed, not only stopped
    EXPECT_EQ(audio.getProtocol(), 1);
    EXPECT_EQ(audio.getDriver(), -1);
    EXPECT_TRUE(audio.hasControlPanel());

    // Looked up only now, because the index belongs to the ASIO list that became current with
    // setProtocol.
    const int test = asioIndex("Asio Test Driver");
    ASSERT_GE(test, 0);
    ASSERT_EQ(audio.setDriver(test), 0);
    EXPECT_TRUE(asioDriver.state->started);
    EXPECT_EQ(audio.getBufferSize(), 256);
    ASSERT_EQ(audio.setProtocol(0), 0);
    EXPECT_FALSE(asioDriver.state->started);
    EXPECT_EQ(asioDriver.state->destroyed, 1);
}

// The index is checked before anything is closed, so a bad one on either side of the range leaves
// the driver playing.
TEST_F(AudioFacadeTest, AProtocolIndexThatNamesNoneChangesNothing) {
    ASSERT_EQ(audio.setDriver(0), 0);
    EXPECT_EQ(audio.setProtocol(7), -1);
    EXPECT_EQ(audio.setProtocol(-1), -1);
    EXPECT_EQ(audio.getProtocol(), 0);
    EXPECT_TRUE(timer.active());
}

TEST_F(AudioFacadeTest, AFailedDriverLeavesNoDriverCurrent) {
    system.state->secondaryFails = true;
    EXPECT_EQ(audio.setDriver(0), -203);
    EXPECT_EQ(audio.getDriver(), -1);
    system.state->secondaryFails = false;
    EXPECT_EQ(audio.setDriver(0), 0);  // the next choice closes what the failure left open
    // One device alive, not two: the one left by the failed attempt was closed before the new one
    // was opened.
    EXPECT_EQ(system.state->devicesAlive, 1);

    ASSERT_EQ(audio.setProtocol(1), 0);
    asioDriver.state->startError = platform::ASE_HWMalfunction;
    // This time the failure comes from the last step, start, after the driver has loaded and its
    // streams are open. The current driver is still -1.
    EXPECT_EQ(audio.setDriver(asioIndex("Asio Test Driver")), -305);
    EXPECT_EQ(audio.getDriver(), -1);
}

TEST_F(AudioFacadeTest, ThePumpsRenderThroughTheCallbackAndSilenceWithoutIt) {
    RenderLog log;
    audio.setRenderCallback(&addHalf, &log);
    ASSERT_EQ(audio.setProtocol(1), 0);
    ASSERT_EQ(audio.setDriver(asioIndex("Asio Test Driver")), 0);
    EXPECT_EQ(log.calls, 1);  // the pass before the driver starts
    EXPECT_EQ(log.frames, 256);
    // The pass before the driver starts goes into half 1, and the switch further down uses half 0.
    const auto* out = static_cast<const float*>(asioDriver.state->buffer(2, 1));
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(audio.clearRenderCallback(), 0);
    asioDriver.state->switchBuffers(0);
    // The switch still runs without a callback. It no longer reaches the log, and the driver gets
    // silence.
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(static_cast<const float*>(asioDriver.state->buffer(2, 0))[0], 0.0f);
}

TEST_F(AudioFacadeTest, DestroyingTheFacadeStopsAndClosesEverything) {
    {
        // A second facade beside the fixture's, which has no driver open, so the timer and the
        // device count below reflect this one alone.
        Audio other;
        ASSERT_EQ(other.start(nullptr), 0);
        ASSERT_EQ(other.setDriver(1), 0);
        ASSERT_TRUE(timer.active());
    }
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(system.state->devicesAlive, 0);
}

}  // namespace

namespace {

// A driver whose device goes away (a JACK server stopped, or one that shut us out) and comes
// back at another rate: watching finds the loss once, waits, and opens the same driver again.
TEST_F(AudioFacadeTest, ADriverThatLostItsDeviceIsClosedAndOpenedAgainOnceItAnswers) {
    ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
    const int index = asioIndex("Asio Test Driver");
    ASSERT_EQ(audio.setDriver(index), 0);
    EXPECT_EQ(audio.watchDriver(), DriverEvent::None);

    asioDriver.state->gone = true;
    EXPECT_EQ(audio.watchDriver(), DriverEvent::Lost);
    EXPECT_EQ(audio.getDriver(), -1);
    // The lost index is kept apart from the current driver, which is already -1, so that watching
    // knows what to reopen.
    EXPECT_EQ(audio.getLostDriver(), index);
    EXPECT_EQ(audio.getLostDriverError(), -302);
    // The loss is reported once. Later calls try again and answer None until the driver is back.
    EXPECT_EQ(audio.watchDriver(), DriverEvent::None);  // not back yet
    EXPECT_EQ(audio.getLostDriver(), index);

    const int startsBefore = asioDriver.state->startCalls;
    asioDriver.state->gone = false;
    asioDriver.state->goneBefore = asioDriver.state->created;  // the old driver object stays dead
    // The device returns at 48000 only, so the facade has to adopt that rate instead of its
    // earlier 44100.
    asioDriver.state->rate = 48000.0;
    asioDriver.state->rates = {48000.0};
    EXPECT_EQ(audio.watchDriver(), DriverEvent::Restored);
    EXPECT_EQ(audio.getDriver(), index);
    EXPECT_EQ(audio.getLostDriver(), -1);
    EXPECT_EQ(audio.getSampleRate(), 48000.0f);
    // A single watch call reopened the driver and started it, exactly once.
    EXPECT_EQ(asioDriver.state->startCalls, startsBefore + 1);
    EXPECT_EQ(audio.watchDriver(), DriverEvent::None);

    // Another choice by the user ends the wait for a lost driver.
    asioDriver.state->gone = true;
    EXPECT_EQ(audio.watchDriver(), DriverEvent::Lost);
    ASSERT_EQ(audio.setProtocol(Audio::kDirectXProtocol), 0);
    EXPECT_EQ(audio.getLostDriver(), -1);
    asioDriver.state->gone = false;
    // The device answers again, but the protocol change has cleared the lost index, so nothing is
    // reopened and the user's choice stands.
    EXPECT_EQ(audio.watchDriver(), DriverEvent::None);
    EXPECT_EQ(audio.getProtocol(), Audio::kDirectXProtocol);
}

}  // namespace
