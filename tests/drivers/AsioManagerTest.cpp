// The "Asio" protocol against a test driver: listing and names, channels and streams, block
// sizes, rings, the buffer switch, messages, the reset request, the error codes, and a driver
// that goes away.

#include "audio/DriverIndex.h"
#include "audio/asio/AsioErrors.h"
#include "audio/asio/AsioManager.h"
#include "tests/drivers/RenderProbe.h"
#include "tests/drivers/doubles/TestAsioDriver.h"
#include "tests/support/RecordedReports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace platform;
using testdoubles::InstalledTestDriver;

namespace {

// A missing name becomes -1, so a check for 0 or more proves the driver is listed.
int indexOf(AsioManager& manager, const std::string& displayName) {
    return driverIndexByName(manager, displayName).value_or(-1);
}

class AsioManagerTest : public ::testing::Test {
protected:
    // Opens the test driver and its streams; the manager is made after the driver is installed.
    void openAndStream() {
        // A fatal assertion ends only the function it stands in, so after a failure here the test
        // body still runs on.
        ASSERT_EQ(manager->openDriver(index()), 0);
        ASSERT_EQ(manager->openStreams(0), 0);
    }
    // Looked up by name on each call because the position depends on what else is installed. The
    // manager must already exist.
    int index() { return indexOf(*manager, "Asio Test Driver"); }
    // Each test calls this itself, after it has installed its extra drivers and set the driver's
    // state, because the manager lists the drivers when it is constructed.
    void makeManager() { manager = std::make_unique<AsioManager>(&probe, window); }

    // Members are destroyed in reverse order, so the manager goes first, while the driver, the
    // probe and the window object it points to still exist.
    InstalledTestDriver driver{"Test Driver"};
    RenderProbe probe;
    int windowObject = 0;
    void* window = &windowObject;
    std::unique_ptr<AsioManager> manager;
};

// "Fireface" gains the prefix. The other two already contain the word, in capitals at the start or
// in mixed case at the end, and keep their names unchanged.
TEST_F(AsioManagerTest, NamesDriversWithTheAsioPrefixUnlessTheyCarryIt) {
    InstalledTestDriver plain{"Fireface"};
    InstalledTestDriver carries{"ASIO4ALL v2"};
    InstalledTestDriver mixed{"Focusrite Asio"};
    makeManager();
    EXPECT_EQ(manager->getName(), "Asio");
    EXPECT_EQ(manager->getDriverName(0), "Asio JACK");  // the JACK driver is always installed first
    EXPECT_GE(indexOf(*manager, "Asio Fireface"), 0);
    EXPECT_GE(indexOf(*manager, "ASIO4ALL v2"), 0);
    EXPECT_GE(indexOf(*manager, "Focusrite Asio"), 0);
    // The driver count is the first index past the end, so this covers both edges of the range and
    // one value far outside it.
    for (int bad : {-1, manager->getDriverCount(), 100}) EXPECT_EQ(manager->getDriverName(bad), "none (index error)");
}

TEST_F(AsioManagerTest, ActivateListsDriversInstalledSinceConstruction) {
    makeManager();
    const int before = manager->getDriverCount();
    InstalledTestDriver late{"Late Card"};
    // The count is a snapshot: installing a driver changes nothing until activate lists them
    // again.
    EXPECT_EQ(manager->getDriverCount(), before);
    EXPECT_EQ(manager->activate(), 0);
    EXPECT_EQ(manager->getDriverCount(), before + 1);
    EXPECT_GE(indexOf(*manager, "Asio Late Card"), 0);
}

// 40 inputs are cut to 32, while 8 outputs are below the limit and stay as they are. The limit
// applies to each kind separately, not to the sum.
TEST_F(AsioManagerTest, LimitsStreamsToThirtyTwoOfEachKind) {
    driver.state->inputs = 40;
    driver.state->outputs = 8;
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    EXPECT_EQ(manager->getInputCount(), 32);
    EXPECT_EQ(manager->getOutputCount(), 8);
    // The driver's names count from 1 and the indices from 0, so the last input kept, index 31, is
    // "Test In 32".
    EXPECT_EQ(manager->getInputName(31), "Test In 32");
    EXPECT_EQ(manager->getOutputName(0), "Test Out 1");
    EXPECT_EQ(driver.state->sysRef, window);
    ASSERT_EQ(manager->openStreams(0), 0);
    // This is 32 inputs kept plus 8 outputs, not the 40 inputs the driver offers.
    EXPECT_EQ(driver.state->bufferChannels, 40);
    // Buffer infos: inputs first, then outputs.
    EXPECT_EQ(driver.state->infos[31].isInput, ASIOTrue);
    // With 32 inputs in front, entry 32 is the first output, and its channel number starts again
    // at 0.
    EXPECT_EQ(driver.state->infos[32].isInput, ASIOFalse);
    EXPECT_EQ(driver.state->infos[32].channelNum, 0);
}

// The sizes the driver reports, and the block the manager should then use. In the cases below that
// is the preferred size.
struct BlockCase {
    std::int32_t minSize, maxSize, preferred;
    std::int32_t expectedBlock;
};

// The fixture already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class AsioBlockSizeTest : public AsioManagerTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(AsioBlockSizeTest, ChoosesTheBlockFromTheDriversSizes) {
    const BlockCase c = GetParam();
    driver.state->minSize = c.minSize;
    driver.state->maxSize = c.maxSize;
    driver.state->preferredSize = c.preferred;
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    // The call succeeds and still has no effect on the block: 1024 lies inside 64 to 2048, yet
    // that case expects 512.
    EXPECT_EQ(manager->setBufferSize(1024), 0);  // the driver decides, not the setting
    ASSERT_EQ(manager->openStreams(0), 0);
    EXPECT_EQ(manager->getBlockFrames(), c.expectedBlock);
    // The manager's block and the size given to the driver with its buffers have to agree, since
    // each switch moves one block between them.
    EXPECT_EQ(driver.state->bufferSize, c.expectedBlock);
    EXPECT_EQ(manager->getMinBufferSize(), c.minSize);
    EXPECT_EQ(manager->getMaxBufferSize(), c.maxSize);
    EXPECT_EQ(manager->getBufferSize(), c.preferred);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AsioBlockSizeTest,
                         ::testing::Values(BlockCase{256, 256, 256, 256}, BlockCase{64, 2048, 512, 512},
                                           BlockCase{100, 100, 100, 100}));

// The input ring rounds the driver's block up to a multiple of 44 and holds four of those. A block
// of 100 becomes 3 * 44 = 132, with a capacity of 4 * 132 = 528, while 88 is already a multiple
// and stays.
struct InputRingCase {
    std::int32_t block, rounded, capacity;
};

class AsioInputRingTest : public AsioManagerTest, public ::testing::WithParamInterface<InputRingCase> {};

TEST_P(AsioInputRingTest, RoundsTheInputRingToWholeSubBlocksOfSilence) {
    const InputRingCase c = GetParam();
    // Equal minimum, maximum and preferred sizes leave the driver a single possible block.
    driver.state->minSize = driver.state->maxSize = driver.state->preferredSize = c.block;
    makeManager();
    openAndStream();
    AudioIn* in = manager->getInput(0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->getRingFrames(), c.rounded);
    EXPECT_EQ(in->getRing().getCapacity(), c.capacity);
    // The ring starts with one rounded block of zeros already readable, so a reader gets silence
    // before the driver's first input.
    EXPECT_EQ(in->getRing().getFilled(), c.rounded);
    // The whole capacity is checked, not only the filled part. The fatal form stops at the first
    // wrong sample instead of reporting hundreds.
    for (int i = 0; i < c.capacity; ++i) ASSERT_EQ(in->getRing().getData()[i], 0.0f);
    // Output rings are not rounded: a block of 100 gives 400 frames, not 528, and they start
    // empty.
    EXPECT_EQ(manager->getOutput(0)->getRing().getCapacity(), 4 * c.block);
    EXPECT_EQ(manager->getOutput(0)->getRing().getFilled(), 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, AsioInputRingTest,
                         ::testing::Values(InputRingCase{100, 132, 528}, InputRingCase{88, 88, 352},
                                           InputRingCase{256, 264, 1056}));

// The ring has room for four blocks of 256, but the writable count is measured against one block:
// 256 - 100 = 156, then 0. Asking for a write buffer already counts its frames as written, with no
// separate commit.
TEST_F(AsioManagerTest, AnOutputAsksOnlyForWhatCompletesItsBlock) {
    makeManager();
    openAndStream();
    AudioOut* out = manager->getOutput(0);
    float* first = nullptr;
    int count = 0;
    out->getWriteBuffer(100, first, count);
    EXPECT_EQ(out->getWritableFrames(), 156);
    out->getWriteBuffer(156, first, count);
    EXPECT_EQ(out->getWritableFrames(), 0);
}

TEST_F(AsioManagerTest, StartFillsTheFirstHalfThenEachSwitchConvertsOneBlockIntoItsHalf) {
    driver.state->type = 16;  // ASIOSTInt16LSB
    // With one input, buffer position 0 is the input and positions 1 and 2 are the outputs, which
    // the checks below rely on.
    driver.state->inputs = 1;
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    EXPECT_TRUE(driver.state->started);
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(probe.lastFrames.load(), 256);
    // Reads 16-bit sample i of one channel's half, hence the byte offset of 2 * i. The copy avoids
    // reading the raw buffer through a pointer of another type.
    const auto sampleAt = [&](int position, int half, int i) {
        std::int16_t v = 0;
        std::memcpy(&v, static_cast<std::uint8_t*>(driver.state->buffer(position, half)) + 2 * i, 2);
        return v;
    };
    // Start renders into half 1 (the host starts with that index).
    EXPECT_EQ(sampleAt(1, 1, 0), 16383);    // 0.5 → 16383
    // The conversion drops the fraction: -0.25 * 32767 is -8191.75 and becomes -8191, where
    // rounding would give -8192. Frame 255 is the last of the block, so the whole block was
    // converted.
    EXPECT_EQ(sampleAt(2, 1, 255), -8191);  // -0.25 → -8191
    // Half 0 stays untouched until the driver switches to it.
    EXPECT_EQ(sampleAt(1, 0, 0), 0);

    // The driver's input half arrives as float after the ring's silence of a rounded block.
    auto* input = static_cast<std::int16_t*>(driver.state->buffer(0, 0));
    for (int i = 0; i < 256; ++i) input[i] = 16384;
    // One switch takes in the input half, renders, and converts the result into the output half of
    // the same index.
    driver.state->switchBuffers(0);
    EXPECT_EQ(manager->getBufferIndex(), 0);
    EXPECT_EQ(sampleAt(1, 0, 100), 16383);
    EXPECT_EQ(probe.lastInputCount, 1);
    EXPECT_EQ(probe.lastOutputCount, 2);
    EXPECT_EQ(driver.state->outputReadyCalls.load(), 2);  // once at load, once in the switch
    driver.state->switchBuffers(1);
    // The input queues behind the ring's opening silence, 264 frames for a block of 256, so its
    // value is looked for only after the second switch. 16384 / 32767 is about 0.50002.
    EXPECT_NEAR(probe.firstInputSample, 16384.0f / 32767.0f, 1e-6);
}

TEST_F(AsioManagerTest, ReadScaledRampsTheGainAndMetersThePeak) {
    driver.state->inputs = 1;
    // 88 is a multiple of 44, so the ring starts with exactly 88 frames of silence and the read
    // below empties it.
    driver.state->minSize = driver.state->maxSize = driver.state->preferredSize = 88;
    makeManager();
    openAndStream();
    AudioIn* in = manager->getInput(0);
    float* first = nullptr;
    int count = 0;
    in->getReadBuffer(88, first, count);  // the silence the ring starts with
    // Half 1 is the one captured before any switch has come, which lets the test call capture by
    // hand without starting the driver.
    auto* driverInput = static_cast<float*>(driver.state->buffer(0, 1));
    for (int i = 0; i < 88; ++i) driverInput[i] = 0.8f;
    in->capture();
    EXPECT_TRUE(in->query(1, 2));
    in->setTargetGain(0.5f);
    std::vector<float> block(4, 0.0f);
    in->readScaled(4, block.data());
    EXPECT_FLOAT_EQ(block[0], 0.8f);          // the ramp starts at the old gain
    // The gain goes from 1 to 0.5 over four frames, in steps of 0.125: 1, 0.875, 0.75, 0.625. The
    // target itself is reached only as the block ends.
    EXPECT_FLOAT_EQ(block[2], 0.8f * 0.75f);  // and moves linearly toward the target
    EXPECT_FLOAT_EQ(in->getGain(), 0.5f);
    EXPECT_FLOAT_EQ(in->getPeak(), 0.8f);
    in->readScaled(4, block.data());
    EXPECT_FLOAT_EQ(block[3], 0.4f);
    // The peak is taken after the gain. The input is still 0.8, but the scaled block peaks at 0.4,
    // so the held 0.8 decays by one factor of 0.999.
    EXPECT_FLOAT_EQ(in->getPeak(), 0.8f * 0.999f);  // a quieter block lets the peak decay
    in->readScaled(80, nullptr);                    // skipping takes the samples without metering
    // 4 + 4 + 80 frames account for all 88 captured, so a skipped read consumes the ring like any
    // other.
    EXPECT_EQ(in->getRing().getFilled(), 0);
}

TEST_F(AsioManagerTest, OutputReadyIsNotCalledWhenTheDriverDoesNotSupportIt) {
    driver.state->outputReadyAnswer = ASE_NotPresent;
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    driver.state->switchBuffers(0);
    driver.state->switchBuffers(1);
    EXPECT_EQ(driver.state->outputReadyCalls.load(), 1);  // only the question at load
    // One pass from start and one from each of the two switches: rendering does not depend on the
    // driver's support for the call.
    EXPECT_EQ(probe.calls.load(), 3);
}

TEST_F(AsioManagerTest, TimeInfoSwitchRunsThePumpAndReturnsItsRecord) {
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    ASIOTime time{};
    // The driver gets back the very record it passed in, not a copy.
    EXPECT_EQ(driver.state->callbacks.bufferSwitchTimeInfo(&time, 0, ASIOTrue), &time);
    EXPECT_EQ(probe.calls.load(), 2);
    driver.state->callbacks.sampleRateDidChange(48000.0);  // answered with nothing
}

struct MessageCase {
    std::int32_t selector, value, answer;
};

// The handler is called without an object, so these cases need no manager and no driver. The reset
// request does need a running one and has its own test below.
class AsioMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(AsioMessageTest, AnswersTheDriversMessages) {
    const MessageCase c = GetParam();
    EXPECT_EQ(AsioManager::onMessage(c.selector, c.value, nullptr, nullptr), c.answer);
}

// The first nine rows ask whether the selector given as the value is supported, and the rest send
// a selector itself. The two can differ: time code counts as supported but answers 0 when sent.
// Unknown selectors such as 42 and 99 answer 0.
INSTANTIATE_TEST_SUITE_P(Selectors, AsioMessageTest,
                         ::testing::Values(MessageCase{kAsioSelectorSupported, kAsioEngineVersion, 1},
                                           MessageCase{kAsioSelectorSupported, kAsioResetRequest, 1},
                                           MessageCase{kAsioSelectorSupported, kAsioBufferSizeChange, 0},
                                           MessageCase{kAsioSelectorSupported, kAsioResyncRequest, 1},
                                           MessageCase{kAsioSelectorSupported, kAsioLatenciesChanged, 1},
                                           MessageCase{kAsioSelectorSupported, kAsioSupportsTimeInfo, 1},
                                           MessageCase{kAsioSelectorSupported, kAsioSupportsTimeCode, 1},
                                           MessageCase{kAsioSelectorSupported, kAsioMMCCommand, 1},
                                           MessageCase{kAsioSelectorSupported, 42, 0},
                                           MessageCase{kAsioEngineVersion, 0, 2}, MessageCase{kAsioResyncRequest, 0, 1},
                                           MessageCase{kAsioLatenciesChanged, 0, 1},
                                           MessageCase{kAsioSupportsTimeInfo, 0, 1},
                                           MessageCase{kAsioSupportsTimeCode, 0, 0},
                                           MessageCase{kAsioBufferSizeChange, 512, 0}, MessageCase{99, 0, 0}));

TEST_F(AsioManagerTest, ResetRequestRestartsWithTheDriversNewBlockSize) {
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    // The new size is set while the driver runs on 256, and the manager learns of it only through
    // the reset message.
    driver.state->minSize = driver.state->maxSize = driver.state->preferredSize = 512;
    EXPECT_EQ(driver.state->callbacks.asioMessage(kAsioResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_EQ(driver.state->created, 1);  // not reloaded
    // One call from opening the streams and one from the reset, which has finished by the time the
    // message returns.
    EXPECT_EQ(driver.state->createBuffersCalls, 2);
    EXPECT_EQ(driver.state->bufferSize, 512);
    EXPECT_TRUE(driver.state->started);
    EXPECT_EQ(manager->getBufferSize(), 512);
    EXPECT_EQ(manager->getOutput(0)->getRing().getCapacity(), 4 * 512);
    // 512 rounded up to a multiple of 44 is 12 * 44 = 528, so the input ring was rebuilt for the
    // new block too.
    EXPECT_EQ(manager->getInput(0)->getRingFrames(), 528);
    // Counted after the reset, so that only the pass of the next switch is measured.
    const int before = probe.calls.load();
    driver.state->switchBuffers(0);
    EXPECT_EQ(probe.calls.load(), before + 1);
    EXPECT_EQ(probe.lastFrames.load(), 512);
}

// A driver error and the code the caller should see for it. Two suites share it: one calls the
// mapping directly, the other goes through the manager.
struct ErrorCase {
    ASIOError error;
    int code;
};

class AsioErrorMappingTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AsioErrorMappingTest, MapsEachDriverError) { EXPECT_EQ(mapAsioError(GetParam().error), GetParam().code); }

// A value that is no known error, negative or positive, falls to -311. Both success values map to
// 0, so callers have a single success code to compare with.
INSTANTIATE_TEST_SUITE_P(Errors, AsioErrorMappingTest,
                         ::testing::Values(ErrorCase{ASE_OK, 0}, ErrorCase{ASE_SUCCESS, 0},
                                           ErrorCase{ASE_NotPresent, -302}, ErrorCase{ASE_HWMalfunction, -305},
                                           ErrorCase{ASE_InvalidParameter, -306}, ErrorCase{ASE_InvalidMode, -307},
                                           ErrorCase{ASE_NoClock, -308}, ErrorCase{ASE_NoMemory, -309},
                                           ErrorCase{ASE_SPNotAdvancing, -310}, ErrorCase{-1, -311},
                                           ErrorCase{12345, -311}));

class AsioDriverErrorTest : public AsioManagerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(AsioDriverErrorTest, BufferAndStartErrorsReachTheCallerMapped) {
    driver.state->createBuffersError = GetParam().error;
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    EXPECT_EQ(manager->openStreams(0), GetParam().code);
    EXPECT_FALSE(manager->areBuffersCreated());
    // Without buffers start answers with its own code, not with the driver's earlier error.
    EXPECT_EQ(manager->start(), status::kAsioNotReadyToStart);

    // The failed attempt leaves the driver loaded, so clearing the error is enough for openStreams
    // to succeed without another openDriver.
    driver.state->createBuffersError = ASE_OK;
    driver.state->startError = GetParam().error;
    ASSERT_EQ(manager->openStreams(0), 0);
    EXPECT_EQ(manager->start(), GetParam().code);
    EXPECT_FALSE(manager->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Errors, AsioDriverErrorTest,
                         ::testing::Values(ErrorCase{ASE_HWMalfunction, -305}, ErrorCase{ASE_InvalidMode, -307},
                                           ErrorCase{ASE_NoMemory, -309}, ErrorCase{-5, -311}));

// The code tells which call was refused: -301 for the rate question, -304 for setting a rate or
// opening streams, -312 for start. Stopping has nothing to do and succeeds. The panel is reported
// as available, yet opening it answers -302.
TEST_F(AsioManagerTest, CallsWithoutADriverAnswerTheirOwnCodes) {
    makeManager();
    EXPECT_EQ(manager->isSampleRateSupported(44100.0f), -301);
    EXPECT_EQ(manager->setSampleRate(44100.0f), -304);
    EXPECT_EQ(manager->openStreams(0), -304);
    EXPECT_EQ(manager->start(), -312);
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_TRUE(manager->hasControlPanel());
    EXPECT_EQ(manager->openControlPanel(), -302);
}

TEST_F(AsioManagerTest, LoadFailuresAnswerMinus303AndLeaveNoDriver) {
    driver.state->initSucceeds = false;
    makeManager();
    EXPECT_EQ(manager->openDriver(index()), -303);
    EXPECT_FALSE(manager->isDriverLoaded());
    // Compared with the number created instead of a fixed count, so it holds however many
    // instances the load made.
    EXPECT_EQ(driver.state->destroyed, driver.state->created);  // released again
    EXPECT_EQ(manager->openDriver(manager->getDriverCount() + 3), -303);
    // A driver uninstalled after the listing cannot be loaded either.
    {
        InstalledTestDriver transient{"Transient"};
        // The list has to be refreshed inside this block, while the driver is still installed, so
        // that it names a driver that is then gone.
        manager->activate();
    }
    EXPECT_EQ(manager->openDriver(indexOf(*manager, "Asio Transient")), -303);
}

TEST_F(AsioManagerTest, SampleRatesAreAskedOfTheDriver) {
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    EXPECT_EQ(manager->isSampleRateSupported(48000.0f), 0);
    EXPECT_EQ(manager->isSampleRateSupported(22050.0f), -350);
    EXPECT_EQ(manager->setSampleRate(22050.0f), -350);
    EXPECT_EQ(manager->setSampleRate(48000.0f), 0);
    EXPECT_EQ(manager->getSampleRate(), 48000.0f);
    // The driver still says it can run at 44100 and fails only when told to, so the mapped driver
    // error comes back in place of -350.
    driver.state->setSampleRateError = ASE_HWMalfunction;
    EXPECT_EQ(manager->setSampleRate(44100.0f), -305);
    EXPECT_EQ(manager->getSampleRate(), 48000.0f);  // back to the rate before
}

TEST_F(AsioManagerTest, OpeningTheStreamsBringsTheDriverToTheChosenRate) {
    driver.state->rate = 48000.0;
    makeManager();
    openAndStream();
    ASSERT_FALSE(driver.state->setRates.empty());
    // The manager's own rate is 44100 by default, so the driver is moved from 48000 to it.
    EXPECT_EQ(driver.state->setRates.back(), 44100.0);
    EXPECT_EQ(driver.state->rate, 44100.0);
}

TEST_F(AsioManagerTest, ADriverThatCannotTakeTheChosenRateOpensAtItsOwn) {
    // A driver on a clock of its own (a JACK server started at 48000 Hz).
    driver.state->rate = 48000.0;
    driver.state->rates = {48000.0};
    makeManager();
    ASSERT_EQ(manager->getSampleRate(), 44100.0f);
    ASSERT_EQ(manager->openDriver(index()), 0);
    ASSERT_EQ(manager->openStreams(0), 0);
    EXPECT_EQ(manager->getSampleRate(), 48000.0f);
    // No rate change reached the driver: the manager took over 48000 instead of trying 44100
    // first.
    EXPECT_TRUE(driver.state->setRates.empty());
    // A rate it cannot take is still refused, and leaves it at its own.
    EXPECT_EQ(manager->setSampleRate(44100.0f), -350);
    EXPECT_EQ(manager->getSampleRate(), 48000.0f);
}

TEST_F(AsioManagerTest, ARateTheDriverCannotTellIsReportedAndTakenAs44100) {
    testsupport::RecordedReports reported;
    driver.state->getSampleRateError = ASE_HWMalfunction;
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    ASSERT_EQ(reported.reports.size(), 1u);
    EXPECT_EQ(reported.reports[0].problem, Problem::AsioSampleRateUnknown);
    // The report carries the driver's raw error, not the mapped -305 that callers get.
    EXPECT_EQ(reported.reports[0].code, ASE_HWMalfunction);
}

TEST_F(AsioManagerTest, AnImplausibleDriverRateIsSetTo44100AtLoad) {
    // The driver supports 192000 and is running at it, but the manager still moves it to 44100,
    // during openDriver and before any stream is opened.
    driver.state->rate = 192000.0;
    driver.state->rates = {44100.0, 192000.0};
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    ASSERT_EQ(driver.state->setRates.size(), 1u);
    EXPECT_EQ(driver.state->setRates[0], 44100.0);
}

TEST_F(AsioManagerTest, ControlPanelIsTheDriversAndItsAnswerIsMapped) {
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    EXPECT_EQ(manager->openControlPanel(), 0);
    driver.state->controlPanelAnswer = ASE_NotPresent;
    // The same -302 is returned when no driver is loaded, so the code alone does not tell the two
    // cases apart.
    EXPECT_EQ(manager->openControlPanel(), -302);
    EXPECT_EQ(driver.state->controlPanelCalls, 2);
}

TEST_F(AsioManagerTest, ClosingStopsDisposesAndReleasesTheDriver) {
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    // Closing a running driver needs no stop beforehand: the manager stops it, disposes of its
    // buffers and releases it, each once.
    EXPECT_EQ(manager->closeDriver(), 0);
    EXPECT_EQ(driver.state->stopCalls, 1);
    EXPECT_EQ(driver.state->disposeCalls, 1);
    EXPECT_EQ(driver.state->destroyed, 1);
    EXPECT_EQ(manager->getOutputCount(), 0);
    EXPECT_EQ(manager->getCurrentDriverIndex(), -1);
}

TEST_F(AsioManagerTest, TheSameDriverIsNotReloadedWhileItAnswers) {
    makeManager();
    ASSERT_EQ(manager->openDriver(index()), 0);
    EXPECT_EQ(manager->openDriver(index()), 0);
    // The instance count is what shows the reuse, since a reload would return 0 as well.
    EXPECT_EQ(driver.state->created, 1);
}

TEST_F(AsioManagerTest, ADriverThatWentAwayIsLoadedAfreshWhenChosenAgain) {
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    // Instances up to number 1 are dead, and the second one created works.
    driver.state->goneBefore = 1;  // the loaded driver lost its device; a new load finds it back
    // Stopping and closing succeed even with the device gone, so the caller can always get to the
    // reload.
    EXPECT_EQ(manager->stop(), 0);
    EXPECT_EQ(manager->closeStreams(), 0);
    EXPECT_EQ(manager->openDriver(index()), 0);
    EXPECT_EQ(driver.state->created, 2);
    EXPECT_EQ(manager->openStreams(0), 0);
    EXPECT_EQ(manager->start(), 0);
}

TEST_F(AsioManagerTest, DestroyingTheManagerReleasesARunningDriver) {
    makeManager();
    openAndStream();
    ASSERT_EQ(manager->start(), 0);
    manager.reset();
    EXPECT_FALSE(driver.state->started);
    EXPECT_EQ(driver.state->destroyed, 1);
}

// A render host whose render does not return until the test lets it go (an instrument stuck in
// a plug-in), and then writes into the output rings it was given.
class HeldRender final : public AudioRenderHost {
public:
    // Counts the entry before waiting and the return after writing, so the test can tell a pass
    // that is stuck from one that has finished.
    int invokeRenderCallback(float**, int, float** outputs, int outputCount, int frames) override {
        entered.fetch_add(1);
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int c = 0; c < outputCount; ++c) std::fill_n(outputs[c], frames, 0.5f);
        returned.fetch_add(1);
        return 0;
    }
    // Off at first, because start renders on the calling thread and would otherwise never return.
    std::atomic<bool> hold{false};
    std::atomic<int> entered{0};
    std::atomic<int> returned{0};
};

// Changing the driver while a buffer switch is stuck in the render frees nothing that switch
// writes into (AddressSanitizer watches its write), and once let go the switch touches none of
// the new driver's streams; the new driver then plays as usual.
TEST(AsioManagerStuckSwitch, StreamsOutliveTheSwitchAndTheNewDriversAreLeftToIt) {
    InstalledTestDriver driver{"Test Driver"};
    HeldRender host;
    int window = 0;
    AsioManager manager(&host, &window);
    const int test = indexOf(manager, "Asio Test Driver");
    ASSERT_EQ(manager.openDriver(test), 0);
    ASSERT_EQ(manager.openStreams(0), 0);
    ASSERT_EQ(manager.start(), 0);  // renders one pass on this thread
    host.hold = true;
    const int before = host.entered.load();
    std::thread driverThread([&] { driver.state->switchBuffers(0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.entered.load() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GT(host.entered.load(), before);

    // This has to return while the other thread is still inside the render, so closing cannot wait
    // for that pass to end.
    EXPECT_EQ(manager.closeDriver(), 0);
    EXPECT_EQ(manager.getOutputCount(), 0);
    ASSERT_EQ(manager.openDriver(test), 0);
    ASSERT_EQ(manager.openStreams(0), 0);
    ASSERT_EQ(manager.getOutputCount(), 2);
    // Both values are taken while the switch is still held. Any use of the new stream by the old
    // switch would change the writable count.
    const int writable = manager.getOutput(0)->getWritableFrames();
    const int returnedBefore = host.returned.load();

    host.hold = false;
    driverThread.join();
    // Exactly one more return: the held pass itself finishes, and the switch does not begin
    // another.
    EXPECT_EQ(host.returned.load(), returnedBefore + 1) << "the released switch rendered again";
    EXPECT_EQ(manager.getOutput(0)->getWritableFrames(), writable) << "the released switch used a new stream";

    ASSERT_EQ(manager.start(), 0);
    // Read after start, whose own pass counts too, so the increase below can only come from the
    // switch.
    const int played = host.returned.load();
    driver.state->switchBuffers(1);
    EXPECT_GT(host.returned.load(), played);
    EXPECT_EQ(manager.closeDriver(), 0);
}

}  // namespace
