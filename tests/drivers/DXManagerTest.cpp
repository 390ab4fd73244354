// The "Direct X" protocol against test devices and hand-driven timer ticks: the device list, the
// outputs of a device, the device's set-up and its errors, the timer tick's arithmetic, the
// Play retry, a failed Lock, and the rings kept in step.

#include "audio/directsound/DXAudioOut.h"
#include "audio/directsound/DXManager.h"
#include "platform/StatusCodes.h"
#include "tests/drivers/RenderProbe.h"
#include "tests/drivers/doubles/TestDirectSound.h"

#include <gtest/gtest.h>

using namespace platform;
using testdoubles::ManualTimerService;
using testdoubles::TestDirectSoundSystem;

namespace {

// A DXManager runs here on a fake sound system and a timer that moves only when the test calls
// tick, so each step can be checked exactly. Playing tests go through openDriver, openStreams and
// start, then place the play cursor and tick. A tick derives the queued frames from the cursor and
// the write frame; if they are fewer than the block, it copies both rings into the looping buffer
// and has the probe render new audio. Results are read from the state shared with the doubles:
// buffer samples, lock and play calls, timer periods and devices alive.
class DXManagerTest : public ::testing::Test {
protected:
    // The casts are unchecked and outputs exist only once openDriver has found a device, so left()
    // and right() are for use after that.
    DXAudioOut* left() { return static_cast<DXAudioOut*>(manager->getOutput(0)); }
    DXAudioOut* right() { return static_cast<DXAudioOut*>(manager->getOutput(1)); }
    // The secondary buffer is created by openStreams, so there is nothing to dereference before
    // it.
    testdoubles::TestSoundBufferState& buffer() { return *system.state->secondary; }
    // The order is fixed: outputs first, then the device and its buffers, then playback with the
    // timer. A failing ASSERT returns from this helper only, not from the calling test.
    void openAndStart() {
        ASSERT_EQ(manager->openDriver(1), 0);
        ASSERT_EQ(manager->openStreams(0), 0);
        ASSERT_EQ(manager->start(), 0);
    }
    // The position is in frames, not bytes. With the write frame at 0, a cursor of 4401 leaves
    // 8800 - 4401 = 4399 frames queued.
    void setCursor(std::uint32_t frame) { buffer().playCursorFrames.store(frame); }

    // Members are destroyed in reverse order, so the manager, declared last, goes while the
    // system, timer, probe and window object still exist. Keep it last.
    TestDirectSoundSystem system{{"Speakers", "Headphones"}};
    ManualTimerService timer;
    RenderProbe probe;
    int windowObject = 0;
    std::unique_ptr<DXManager> manager = std::make_unique<DXManager>(&probe, &windowObject);
};

TEST(DXManagerListing, OnlyTheDefaultEntryMeansNoDrivers) {
    TestDirectSoundSystem empty{{}};
    RenderProbe probe;
    DXManager manager(&probe, nullptr);
    EXPECT_EQ(manager.getName(), "Direct X");
    EXPECT_EQ(manager.getDriverCount(), 0);
}

// Two names go in and two drivers come out, so index 0 is the first real device. Sizes are in
// frames: 4400 at 44100 Hz is about 99.8 ms, and 220 + 95 * 44 = 4400, so whole steps lead from
// the minimum to the maximum.
TEST_F(DXManagerTest, ListsEveryDeviceButTheDefaultEntry) {
    ASSERT_EQ(manager->getDriverCount(), 2);
    EXPECT_EQ(manager->getDriverName(0), "Speakers");
    EXPECT_EQ(manager->getDriverName(1), "Headphones");
    EXPECT_EQ(manager->getDeviceModule(1), "test1");
    EXPECT_FALSE(manager->hasControlPanel());
    EXPECT_EQ(manager->getSampleRate(), 44100.0f);
    EXPECT_EQ(manager->getBufferSize(), 4400);
    EXPECT_EQ(manager->getMinBufferSize(), 220);
    EXPECT_EQ(manager->getMaxBufferSize(), 4400);
    EXPECT_EQ(manager->getPreferredBufferSize(), 4400);
    EXPECT_EQ(manager->getBufferSizeGranularity(), 44);
}

// setSampleRate answers 0 even for a rate that isSampleRateSupported refuses, and the rate stays
// as it was. A caller has to read the rate back to know it.
TEST_F(DXManagerTest, OnlyFortyFourThousandOneHundredIsSupported) {
    EXPECT_EQ(manager->isSampleRateSupported(48000.0f), -350);
    EXPECT_EQ(manager->isSampleRateSupported(44100.0f), 0);
    EXPECT_EQ(manager->setSampleRate(48000.0f), 0);
    EXPECT_EQ(manager->getSampleRate(), 44100.0f);
}

// One stereo device appears as two outputs with the same name. Output 0 owns the device and its
// buffer, while the companion only brings the ring for the right channel.
TEST_F(DXManagerTest, ADeviceOpensAsALeftOutputAndItsCompanion) {
    ASSERT_EQ(manager->openDriver(1), 0);
    ASSERT_EQ(manager->getOutputCount(), 2);
    EXPECT_EQ(manager->getInputCount(), 0);
    EXPECT_EQ(manager->getOutputName(0), "Headphones");
    EXPECT_EQ(manager->getOutputName(1), "Headphones");
    EXPECT_FALSE(left()->isCompanion());
    EXPECT_TRUE(right()->isCompanion());
    ASSERT_EQ(manager->openStreams(0), 0);
    ASSERT_NE(system.lastCreatedGuid, nullptr);
    // Driver index 1 has to lead to the second GUID: leaving the default entry out of the list
    // must not shift the numbering.
    EXPECT_EQ(*system.lastCreatedGuid, system.guids[1]);
    EXPECT_EQ(system.state->devicesCreated, 1);  // the companion has no device
    EXPECT_FALSE(right()->hasDevice());
    EXPECT_EQ(right()->getWritableFrames(), 0);
    EXPECT_EQ(system.state->window, &windowObject);
    EXPECT_EQ(system.state->cooperativeLevel, DSSCL_PRIORITY);
    const WaveFormat& f = system.state->primaryFormat;
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 4u * 44100u);
    EXPECT_EQ(system.state->secondaryFormat.samplesPerSec, 44100u);
    EXPECT_EQ(buffer().bytes.size(), 8800u * 4u);
    for (std::uint8_t byte : buffer().bytes) ASSERT_EQ(byte, 0);  // cleared at creation
    // The ring, like the looping buffer, holds two blocks of 4400 frames. It starts half full, so
    // the first tick has a block to copy before anything was rendered.
    EXPECT_EQ(left()->getRing().getCapacity(), 8800);
    EXPECT_EQ(left()->getRing().getFilled(), 4400);
    EXPECT_EQ(right()->getRing().getFilled(), 4400);
}

// With two devices, 5 and -1 are both out of range. Since the result is 0 all the same, only the
// current device of -1 and the missing outputs show that nothing was opened.
TEST_F(DXManagerTest, AnIndexWithoutDeviceOpensNothingAndSucceeds) {
    EXPECT_EQ(manager->openDriver(5), 0);
    EXPECT_EQ(manager->getOutputCount(), 0);
    EXPECT_EQ(manager->getCurrentDevice(), -1);
    EXPECT_EQ(manager->openDriver(-1), 0);
    EXPECT_EQ(manager->getOutputCount(), 0);
}

struct OpenFailure {
    // A pointer to member selects the failure switch, so one test body serves every step.
    bool testdoubles::TestDeviceState::*flag;
    int code;
};

class DXOpenFailureTest : public DXManagerTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(DXOpenFailureTest, EachFailingStepHasItsCode) {
    // Smart pointers offer no ->* operator, hence the get() before the member pointer is applied.
    system.state.get()->*(GetParam().flag) = true;
    ASSERT_EQ(manager->openDriver(0), 0);
    EXPECT_EQ(manager->openStreams(0), GetParam().code);
    EXPECT_EQ(manager->start(), -205);  // no looping buffer to play
    // Closing must also work after a set-up that broke off halfway: a device created before the
    // failing step has to be released too.
    EXPECT_EQ(manager->closeDriver(), 0);
    EXPECT_EQ(system.state->devicesAlive, 0);
    EXPECT_FALSE(timer.active());
}

// Creating the primary buffer and setting its format share -202, so the code alone does not tell
// these two apart.
INSTANTIATE_TEST_SUITE_P(Steps, DXOpenFailureTest,
                         ::testing::Values(OpenFailure{&testdoubles::TestDeviceState::createFails, -201},
                                           OpenFailure{&testdoubles::TestDeviceState::cooperativeFails, -206},
                                           OpenFailure{&testdoubles::TestDeviceState::primaryFails, -202},
                                           OpenFailure{&testdoubles::TestDeviceState::formatFails, -202},
                                           OpenFailure{&testdoubles::TestDeviceState::secondaryFails, -203}));

// In the second case the timer period has already begun when setting the event fails, so start
// must end it itself. Equal counts show that no period is left open.
TEST_F(DXManagerTest, TimerFailuresAreMinus204) {
    ASSERT_EQ(manager->openDriver(0), 0);
    ASSERT_EQ(manager->openStreams(0), 0);
    timer.beginFails = true;
    EXPECT_EQ(manager->start(), -204);
    timer.beginFails = false;
    timer.setEventFails = true;
    EXPECT_EQ(manager->start(), -204);
    EXPECT_EQ(timer.periodsBegun, timer.periodsEnded);
}

TEST_F(DXManagerTest, StartRunsAOneMillisecondPeriodicTimerAndPlaysLooping) {
    openAndStart();
    EXPECT_TRUE(timer.active());
    EXPECT_EQ(timer.lastDelay, 1u);
    EXPECT_EQ(timer.lastFlags, TIME_PERIODIC);
    EXPECT_TRUE(buffer().playing);
    EXPECT_EQ(buffer().flags, DSBPLAY_LOOPING);
    EXPECT_FALSE(left()->isPlayPending());
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_FALSE(timer.active());
    EXPECT_FALSE(buffer().playing);
    EXPECT_EQ(timer.periodsEnded, 1);
}

TEST_F(DXManagerTest, NothingIsWrittenWhileAFullBufferIsQueued) {
    openAndStart();
    setCursor(4400);  // 4400 queued: not fewer than the block
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(left()->getWriteFrame(), 0);
    EXPECT_EQ(probe.calls.load(), 0);
    EXPECT_EQ(buffer().lockCalls, 1);  // only the clearing lock at creation
}

TEST_F(DXManagerTest, TheFirstWriteIsTheSilenceOfThePrefillThenTheRenderedBlock) {
    openAndStart();
    setCursor(4401);  // 4399 queued
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(left()->getWriteFrame(), 4400);
    EXPECT_EQ(buffer().lastLockOffset, 0u);
    EXPECT_EQ(buffer().lastLockBytes, 4400u * 4u);
    EXPECT_EQ(buffer().sample(0, 0), 0);
    EXPECT_EQ(probe.totalFrames.load(), 4400);  // the pump refilled the rings to one block
    EXPECT_EQ(left()->getRing().getFilled(), 4400);
    EXPECT_EQ(right()->getRing().getFilled(), 4400);

    setCursor(0);  // 4400 queued since the last write
    ASSERT_TRUE(timer.tick());
    setCursor(1);  // 4399 queued
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(left()->getWriteFrame(), 0);       // 8800 wraps to the start
    // The expected samples drop the fraction towards zero: 0.5 * 32767 = 16383.5 gives 16383, and
    // -0.25 * 32767 = -8191.75 gives -8191.
    EXPECT_EQ(buffer().sample(4400, 0), 16383);  // left from output 0's ring: 0.5
    EXPECT_EQ(buffer().sample(8799, 1), -8191);  // right from output 1's ring: -0.25
}

TEST_F(DXManagerTest, TheTickFromTheExamplePosition) {
    // writeFrame 4000 comes from a first write at a block of 4000.
    ASSERT_EQ(manager->setBufferSize(4000), 0);
    openAndStart();
    // 8800 - 4801 = 3999 frames are queued, one fewer than the block of 4000, so this tick writes.
    setCursor(4801);
    ASSERT_TRUE(timer.tick());
    ASSERT_EQ(left()->getWriteFrame(), 4000);
    ASSERT_EQ(manager->setBufferSize(4400), 0);  // takes effect on the running tick at once
    const long rendered = probe.totalFrames.load();
    setCursor(100);
    ASSERT_TRUE(timer.tick());
    // The free count is the one the tick worked out before writing, 8800 - 3900 = 4900; the 4000
    // frames it then wrote are not taken off.
    EXPECT_EQ(left()->getFreeFrames(), 4900);  // 3900 queued, fewer than 4400
    EXPECT_EQ(buffer().lastLockOffset, 4000u * 4u);
    EXPECT_LE(buffer().lastLockBytes, 4400u * 4u);
    EXPECT_EQ(buffer().lastLockBytes, 4000u * 4u);  // what the ring held
    EXPECT_EQ(left()->getWriteFrame(), 8000);
    EXPECT_EQ(probe.totalFrames.load() - rendered, 4400);  // the pump ran and refilled to 4400
    EXPECT_EQ(left()->getRing().getFilled(), right()->getRing().getFilled());
}

// With a block of 3000 the cursors leave 2999, 199 and 2999 frames queued, so each tick writes.
// The last write starts at 6000: 2800 frames reach the end and the other 200 go to the start.
TEST_F(DXManagerTest, AWriteAcrossTheEndFillsBothLockedRegions) {
    ASSERT_EQ(manager->setBufferSize(3000), 0);
    openAndStart();
    for (std::uint32_t cursor : {5801u, 2801u, 3001u}) {  // writes at 0, 3000, then 6000 across the end
        setCursor(cursor);
        ASSERT_TRUE(timer.tick());
    }
    EXPECT_EQ(left()->getWriteFrame(), 200);
    EXPECT_EQ(buffer().lastLockOffset, 6000u * 4u);
    EXPECT_EQ(buffer().sample(8799, 0), 16383);
    // The first write put the prefill's silence here, so a rendered value proves that the second
    // region was filled.
    EXPECT_EQ(buffer().sample(0, 0), 16383);
    EXPECT_EQ(buffer().sample(199, 1), -8191);
}

// start uses up the first failure and still returns 0; two ticks use up the others, which makes
// three calls. The fourth call succeeds, and the same tick goes on to write.
TEST_F(DXManagerTest, AFailedPlayIsRetriedOnEveryTickAndNothingIsWrittenMeanwhile) {
    ASSERT_EQ(manager->openDriver(0), 0);
    ASSERT_EQ(manager->openStreams(0), 0);
    buffer().playFailuresLeft = 3;
    ASSERT_EQ(manager->start(), 0);
    EXPECT_TRUE(left()->isPlayPending());
    setCursor(4401);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(timer.tick());
    EXPECT_TRUE(left()->isPlayPending());
    EXPECT_EQ(left()->getWriteFrame(), 0);
    EXPECT_EQ(buffer().playCalls, 3);
    ASSERT_TRUE(timer.tick());
    EXPECT_FALSE(left()->isPlayPending());
    EXPECT_EQ(buffer().playCalls, 4);
    EXPECT_EQ(left()->getWriteFrame(), 4400);
}

TEST_F(DXManagerTest, AFailedLockSkipsTheTick) {
    openAndStart();
    buffer().lockFails = true;
    setCursor(4401);
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(left()->getWriteFrame(), 0);
    EXPECT_EQ(probe.calls.load(), 0);
    buffer().lockFails = false;
    // The cursor has not moved, so this tick finds the same 4399 frames queued and makes up the
    // write that the failed lock left undone.
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(left()->getWriteFrame(), 4400);
    EXPECT_GT(probe.calls.load(), 0);
}

// Without a position the queued frames cannot be worked out, so the tick neither writes nor
// renders. Stopping and closing must succeed even so.
TEST_F(DXManagerTest, ADeviceThatReportsNoPositionIsLeftAlone) {
    openAndStart();
    buffer().positionFails = true;
    setCursor(4401);
    ASSERT_TRUE(timer.tick());
    EXPECT_EQ(left()->getWriteFrame(), 0);
    EXPECT_EQ(probe.calls.load(), 0);
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager->closeStreams(), 0);
}

// Both calls return 0 although the value is changed. 1000 is not 220 plus a multiple of 44, yet it
// stays: the granularity is reported but not enforced here.
TEST_F(DXManagerTest, ALatencyOutsideTheRangeIsBroughtIntoIt) {
    EXPECT_EQ(manager->setBufferSize(100000), 0);
    EXPECT_EQ(manager->getBufferSize(), 4400);
    EXPECT_EQ(manager->setBufferSize(-5), 0);
    EXPECT_EQ(manager->getBufferSize(), 220);
    EXPECT_EQ(manager->setBufferSize(1000), 0);  // inside the range it is kept as given
    EXPECT_EQ(manager->getBufferSize(), 1000);
}

// closeStreams gives up the device, buffer and ring storage but keeps the outputs made by
// openDriver, which is why left() may still be used.
TEST_F(DXManagerTest, ClosingTheStreamsReleasesTheDevice) {
    openAndStart();
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager->closeStreams(), 0);
    EXPECT_EQ(system.state->devicesAlive, 0);
    EXPECT_FALSE(left()->hasSecondaryBuffer());
    EXPECT_EQ(left()->getRing().getCapacity(), 0);
}

// Neither stop nor closeStreams comes first, so the destructor must do their work: a timer left
// running would call into a destroyed object.
TEST_F(DXManagerTest, DestroyingARunningDeviceStopsItsTimer) {
    openAndStart();
    manager.reset();
    EXPECT_FALSE(timer.active());
    EXPECT_EQ(system.state->devicesAlive, 0);
}

}  // namespace
