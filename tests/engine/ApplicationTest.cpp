// The engine with the fixture instrument, a test ASIO driver and fake MIDI devices: the slot
// table, rendering (sum, clamp, load periods), MIDI fan-out and panic, editors and settings
// fan-out, the tick, and shutdown.
#include "audio/Audio.h"
#include "instrument/VstInstrument.h"
#include "instrument/vst/VstAbi.h"
#include "platform/MillisecondClock.h"
#include "platform/jack/JackAudioClient.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RecordedReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using namespace enginetest;
using instrumenttest::kFixtureName;
using instrumenttest::kFixtureNoEntryName;
using instrumenttest::packMidi;

namespace {

class EngineTest : public ::testing::Test {
protected:
    // Opens a fixture instance and gives the id of its effect in the fixture's record.
    int openFixture(int* effectId = nullptr) {
        const int slot = test.engine.openInstrument(kFixtureName);
        if (effectId != nullptr) *effectId = test.fixture.effectCount() - 1;
        return slot;
    }

    std::vector<FixtureCall> dispatcherCalls(int effectId, std::int32_t opcode) const {
        std::vector<FixtureCall> found;
        for (const FixtureCall& call : test.fixture.callsOf(effectId)) {
            if (call.kind == FixtureCallDispatcher && call.opcode == opcode) found.push_back(call);
        }
        return found;
    }

    // The MIDI bytes the effect was sent, in order.
    std::vector<std::uint32_t> midiSent(int effectId) const {
        std::vector<std::uint32_t> sent;
        for (const FixtureCall& call : dispatcherCalls(effectId, vst::effProcessEvents)) {
            sent.push_back(packMidi(call.midi[0], call.midi[1], call.midi[2]));
        }
        return sent;
    }

    void renderBlocks(int blocks, int frames = 512) {
        Buffers out(2, frames);
        for (int i = 0; i < blocks; ++i) test.engine.render(nullptr, 0, out.table(), out.channels(), frames);
    }

    TestEngine test;
};

// ---- the slot table ----

TEST_F(EngineTest, FifthInstanceDoublesTheTableAndFreeSlotsAreReused) {
    for (int expected = 0; expected < 4; ++expected) EXPECT_EQ(openFixture(), expected);
    EXPECT_EQ(test.engine.getSlotCapacity(), 4);
    EXPECT_EQ(openFixture(), 4);
    EXPECT_EQ(test.engine.getSlotCapacity(), 8);
    EXPECT_EQ(test.engine.getHighestSlot(), 4);
    // The instances moved into the doubled table are still reached.
    for (int slot = 0; slot <= 4; ++slot) EXPECT_NE(test.engine.getInstrument(slot), nullptr) << slot;

    EXPECT_EQ(test.engine.closeInstrument(1), 0);
    EXPECT_EQ(test.engine.getInstrument(1), nullptr);
    EXPECT_EQ(openFixture(), 1);
    EXPECT_EQ(openFixture(), 5);
    EXPECT_EQ(test.engine.getSlotCapacity(), 8);
}

TEST_F(EngineTest, HighestSlotFollowsTheHighestOccupiedSlot) {
    struct Case {
        std::vector<int> close;
        int highest;
    };
    const Case cases[] = {
        {{1}, 3},        // not the highest: unchanged
        {{3}, 2},        // the highest: down to the next occupied one
        {{2, 3}, 1},     // past an empty slot
        {{1, 2, 3}, 0},  // only slot 0 left
        {{0, 1, 2, 3}, 0}, {{3, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        TestEngine fresh;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(fresh.engine.openInstrument(kFixtureName), i);
        for (int slot : c.close) EXPECT_EQ(fresh.engine.closeInstrument(slot), 0);
        EXPECT_EQ(fresh.engine.getHighestSlot(), c.highest) << "after closing " << ::testing::PrintToString(c.close);
    }
}

TEST_F(EngineTest, ClosingNoInstanceChangesNothing) {
    int effectId = -1;
    ASSERT_EQ(openFixture(&effectId), 0);
    ASSERT_EQ(openFixture(), 1);
    ASSERT_EQ(test.engine.closeInstrument(1), 0);
    for (int slot : {-1, 1, 3, 4, 1000, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(test.engine.closeInstrument(slot), 0) << slot;
    }
    EXPECT_EQ(test.engine.getHighestSlot(), 0);
    EXPECT_EQ(test.engine.getSlotCapacity(), 4);
    EXPECT_TRUE(dispatcherCalls(effectId, vst::effClose).empty());
    EXPECT_NE(test.engine.getInstrument(0), nullptr);
}

TEST_F(EngineTest, FailedLoadLeavesItsSlotFreeAndReturnsItsError) {
    ASSERT_EQ(openFixture(), 0);
    ASSERT_EQ(openFixture(), 1);
    ASSERT_EQ(test.engine.closeInstrument(1), 0);
    ASSERT_EQ(openFixture(), 1);
    ASSERT_EQ(test.engine.closeInstrument(0), 0);

    struct Case {
        const char* what;
        std::string name;
        bool mainReturnsNull;
        int error;
    };
    const Case cases[] = {
        {"no entry point", kFixtureNoEntryName, false, status::kLibraryNotLoaded},
        {"entry point gives no effect", kFixtureName, true, status::kNoEffect},
    };
    for (const Case& c : cases) {
        test.fixture.config().mainReturnsNull = c.mainReturnsNull ? 1 : 0;
        EXPECT_EQ(test.engine.openInstrument(c.name), c.error) << c.what;
        EXPECT_EQ(test.engine.getInstrument(0), nullptr) << c.what;
        EXPECT_EQ(test.engine.getHighestSlot(), 1) << c.what;
    }
    test.fixture.config().mainReturnsNull = 0;
    EXPECT_EQ(openFixture(), 0);
}

TEST_F(EngineTest, ClosingClosesThePluginAndLowersTheHighestSlot) {
    int effectId = -1;
    ASSERT_EQ(openFixture(&effectId), 0);
    EXPECT_EQ(test.engine.closeInstrument(0), 0);
    EXPECT_EQ(dispatcherCalls(effectId, vst::effClose).size(), 1U);
    EXPECT_EQ(test.engine.getHighestSlot(), 0);
    EXPECT_EQ(test.fixture.violations(), 0);
}

// ---- rendering ----

TEST_F(EngineTest, RenderAddsEveryInstanceAndClampsTheSum) {
    struct Case {
        float first;
        float second;
        float expected;
    };
    const Case cases[] = {
        {0.75f, 0.75f, 1.0f},                        // 1.5
        {-2.0f, -1.0f, -1.0f},                       // -3.0
        {0.5f, 0.499f, 0.999f},                      // kept
        {0.25f, -0.5f, -0.25f}, {1.0f, 0.0f, 1.0f},  // at the bound
    };
    for (const Case& c : cases) {
        TestEngine fresh;
        fresh.fixture.config().outputValues[0] = c.first;
        fresh.fixture.config().outputValues[1] = c.first;
        ASSERT_EQ(fresh.engine.openInstrument(kFixtureName), 0);
        fresh.fixture.config().outputValues[0] = c.second;
        fresh.fixture.config().outputValues[1] = c.second;
        ASSERT_EQ(fresh.engine.openInstrument(kFixtureName), 1);
        Buffers out(2, 100);
        fresh.engine.render(nullptr, 0, out.table(), out.channels(), 100);
        for (int frame : {0, 43, 44, 99}) {
            EXPECT_FLOAT_EQ(out.sample(0, frame), c.expected) << c.first << " + " << c.second << " @" << frame;
            EXPECT_FLOAT_EQ(out.sample(1, frame), c.expected) << c.first << " + " << c.second << " @" << frame;
        }
    }
}

// The driver's channels arrive cleared; the clamp goes over those an instance wrote, wherever its
// pair lies (swapped, or beyond the first), and the others stay silent.
TEST_F(EngineTest, RenderClampsEveryPairAnInstancePlaysIntoAndLeavesTheOthersSilent) {
    test.fixture.config().outputValues[0] = 1.5f;
    test.fixture.config().outputValues[1] = 0.25f;
    ASSERT_EQ(test.engine.openInstrument(kFixtureName), 0);
    test.fixture.config().outputValues[0] = -3.0f;
    test.fixture.config().outputValues[1] = 2.0f;
    ASSERT_EQ(test.engine.openInstrument(kFixtureName), 1);
    ASSERT_EQ(test.engine.setOutputPair(1, 3, 2), 0);
    Buffers out(6, 64);
    test.engine.render(nullptr, 0, out.table(), out.channels(), 64);
    const float expected[6] = {1.0f, 0.25f, 1.0f, -1.0f, 0.0f, 0.0f};
    for (int channel = 0; channel < 6; ++channel) {
        for (int frame : {0, 63}) EXPECT_EQ(out.sample(channel, frame), expected[channel]) << "channel " << channel;
    }
}

// One instrument's NaN or infinity would turn the whole mix, and a recording of it, into NaN: what
// it renders is silence instead, the other instrument plays on, and the device watch says once
// which instrument it was. The faulty one renders straight into its channels when it is first
// and into its own buffers when it comes second.
TEST_F(EngineTest, AnInstrumentThatRendersNoNumbersIsSilencedAndNamedOnce) {
    struct Case {
        const char* what;
        float value;
        bool faultyFirst;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"NaN, first", nan, true},
        {"NaN, second", nan, false},
        {"infinity, first", infinity, true},
        {"minus infinity, second", -infinity, false},
    };
    for (const Case& c : cases) {
        testsupport::RecordedReports reports;
        TestEngine fresh;
        const auto open = [&](bool faulty) {
            fresh.fixture.config().outputValues[0] = faulty ? c.value : 0.25f;
            fresh.fixture.config().outputValues[1] = 0.25f;
            return fresh.engine.openInstrument(kFixtureName);
        };
        const int faultySlot = c.faultyFirst ? open(true) : (open(false), open(true));
        if (c.faultyFirst) open(false);
        ASSERT_GE(faultySlot, 0) << c.what;
        for (int block = 0; block < 2; ++block) {
            Buffers out(2, 100);
            fresh.engine.render(nullptr, 0, out.table(), out.channels(), 100);
            for (int n = 0; n < 100; ++n) {
                ASSERT_EQ(out.sample(0, n), 0.25f) << c.what << " @" << n;
                ASSERT_EQ(out.sample(1, n), 0.25f) << c.what << " @" << n;
            }
        }
        EXPECT_TRUE(reports.reports.empty()) << c.what << ": not from the audio thread";
        fresh.engine.watchDevices();
        fresh.engine.watchDevices();
        ASSERT_EQ(reports.reports.size(), 1u) << c.what;
        EXPECT_EQ(reports.reports[0].problem, platform::Problem::InstrumentOutputNotFinite) << c.what;
        EXPECT_EQ(reports.reports[0].detail, kFixtureName) << c.what;
        EXPECT_EQ(reports.reports[0].code, faultySlot) << c.what;
    }
}

// A clock the test moves: every read advances it by `step` milliseconds, so each render (two
// reads) measures exactly `step`.
std::atomic<std::uint32_t> fakeNow{1000};
std::atomic<std::uint32_t> fakeStep{0};
std::uint32_t fakeClock() { return fakeNow.fetch_add(fakeStep.load()); }

class LoadPeriodTest : public EngineTest {
protected:
    void SetUp() override {
        fakeNow = 0xFFFFFF00U;  // the unsigned difference must survive the clock wrapping
        fakeStep = 0;
        platform::setMillisecondClockSource(fakeClock);
    }
    void TearDown() override { platform::setMillisecondClockSource(nullptr); }
};

TEST_F(LoadPeriodTest, PeriodClosesAfterTheFifthBlockOf512FramesAt44100) {
    ASSERT_EQ(test.engine.getSampleRate(), 44100.0f);
    EXPECT_EQ(test.engine.getCpuLoad(), 0.0f);
    fakeStep = 5;
    renderBlocks(4);  // 46.4 ms of audio
    EXPECT_EQ(test.engine.getCpuLoad(), 0.0f);
    renderBlocks(1);  // 58.0 ms: the period closes with 25 ms of work
    const float audioMs = 5 * 512 * 1000.0f / 44100.0f;
    EXPECT_NEAR(test.engine.getCpuLoad(), 25.0f / audioMs / 10.0f, 1e-5f);
    // The next period starts from zero.
    renderBlocks(4);
    EXPECT_NEAR(test.engine.getCpuLoad(), 25.0f / audioMs / 10.0f, 1e-5f);
}

TEST_F(LoadPeriodTest, OneLongBlockClosesAPeriodByItself) {
    fakeStep = 30;
    renderBlocks(1, 2400);  // 54.4 ms
    EXPECT_NEAR(test.engine.getCpuLoad(), 30.0f / (2400 * 1000.0f / 44100.0f) / 10.0f, 1e-5f);
}

TEST_F(LoadPeriodTest, TheLoadIsTheMeanOfTheLastTenPeriods) {
    ASSERT_EQ(openFixture(), 0);  // with an instance as without
    fakeStep = 58;                // about all of the audio time
    renderBlocks(5 * 12);
    EXPECT_NEAR(test.engine.getCpuLoad(), 58.0f * 5 / (5 * 512 * 1000.0f / 44100.0f), 1e-4f);
    fakeStep = 0;
    renderBlocks(5 * 10);
    EXPECT_EQ(test.engine.getCpuLoad(), 0.0f);
}

// ---- MIDI ----

TEST_F(EngineTest, MidiReachesEveryInstanceThroughItsFilters) {
    int anyChannel = -1;
    int channelTwo = -1;
    ASSERT_EQ(openFixture(&anyChannel), 0);
    ASSERT_EQ(openFixture(&channelTwo), 1);
    test.engine.setMidiChannel(1, 2);

    // Through the MIDI manager, as a device's thread delivers it.
    test.midiDevices->receive(1, platform::kMimData, packMidi(0x90, 60, 100));
    test.midiDevices->receive(0, platform::kMimData, packMidi(0x91, 62, 90));
    renderBlocks(1, 88);

    EXPECT_EQ(midiSent(anyChannel), (std::vector<std::uint32_t>{packMidi(0x90, 60, 100), packMidi(0x91, 62, 90)}));
    EXPECT_EQ(midiSent(channelTwo), (std::vector<std::uint32_t>{packMidi(0x91, 62, 90)}));
}

// A bridge shows one keyboard as two devices (the sequencer's port and its JACK twin): a window
// on "All" hears it once, through the JACK twin; one listening to the twin by name still hears it.
TEST_F(EngineTest, ABridgesTwinIsHeardByItsOwnListenersOnlyOnceTheWatchKnowsIt) {
    int onAll = -1;
    int onTwin = -1;
    ASSERT_EQ(openFixture(&onAll), 0);
    ASSERT_EQ(openFixture(&onTwin), 1);
    test.engine.setMidiPort(1, 1);
    test.midiDevices->setTwin(1, true);
    test.midiDevices->receive(1, platform::kMimData, packMidi(0x90, 60, 100));
    renderBlocks(1, 88);
    EXPECT_EQ(midiSent(onAll), (std::vector<std::uint32_t>{packMidi(0x90, 60, 100)})) << "not known before the watch";

    test.engine.watchDevices();
    test.midiDevices->receive(1, platform::kMimData, packMidi(0x80, 60, 0));
    test.midiDevices->receive(0, platform::kMimData, packMidi(0x90, 64, 90));
    renderBlocks(1, 88);
    EXPECT_EQ(midiSent(onAll), (std::vector<std::uint32_t>{packMidi(0x90, 60, 100), packMidi(0x90, 64, 90)}));
    EXPECT_EQ(midiSent(onTwin), (std::vector<std::uint32_t>{packMidi(0x90, 60, 100), packMidi(0x80, 60, 0)}));
}

// The instruments' delay reaches the JACK latency figures through the device watch: the largest
// initialDelay of the open instances, none once they are closed.
TEST_F(EngineTest, TheLargestInitialDelayIsPublishedAtTheWatch) {
    test.fixture.config().initialDelay = 64;
    ASSERT_EQ(openFixture(), 0);
    test.fixture.config().initialDelay = 300;
    ASSERT_EQ(openFixture(), 1);
    test.fixture.config().initialDelay = 0;
    test.engine.watchDevices();
    EXPECT_EQ(platform::JackAudioClient::instance().renderDelay(), 300);
    test.engine.closeInstrument(1);
    test.engine.watchDevices();
    EXPECT_EQ(platform::JackAudioClient::instance().renderDelay(), 64);
    test.engine.closeInstrument(0);
    test.engine.watchDevices();
    EXPECT_EQ(platform::JackAudioClient::instance().renderDelay(), 0);
}

TEST_F(EngineTest, PanicPassesEveryFilter) {
    int effectId = -1;
    ASSERT_EQ(openFixture(&effectId), 0);
    test.engine.setMidiChannel(0, 5);
    test.engine.setMidiPort(0, 1);
    test.engine.setKeyRangeEnabled(0, true);
    test.engine.setKeyRange(0, 70, 72);
    test.engine.dispatchMidi(0, packMidi(0x90, 60, 100));  // filtered out
    test.engine.panic();
    renderBlocks(1, 44);
    EXPECT_EQ(midiSent(effectId), (std::vector<std::uint32_t>{0x7BB0}));
}

TEST_F(EngineTest, MidiInNamesAndNoneOutOfRange) {
    ASSERT_EQ(test.engine.getMidiInCount(), 2);
    EXPECT_EQ(test.engine.getMidiInName(0), "Keys A");
    EXPECT_EQ(test.engine.getMidiInName(1), "Keys B");
    EXPECT_EQ(test.engine.getMidiInName(-1), "none");
    EXPECT_EQ(test.engine.getMidiInName(2), "none");
}

// ---- editors, settings, notifications ----

struct NotifyLog {
    Application* engine = nullptr;
    int calls = 0;
    int nestedIdles = 0;
    std::vector<std::vector<std::int32_t>> reports;
};

std::int32_t recordNotify(std::int32_t slot, std::int32_t opcode, std::int32_t index, std::int32_t value,
                          void* context) {
    auto* log = static_cast<NotifyLog*>(context);
    ++log->calls;
    log->reports.push_back({slot, opcode, index, value});
    // A plug-in that pumps messages inside its idle call lets the next tick in: at most twice,
    // so that a missing guard shows as extra reports rather than endless recursion.
    if (log->engine != nullptr && log->nestedIdles < 2) {
        ++log->nestedIdles;
        log->engine->idleEditors();
    }
    return 0;
}

TEST_F(EngineTest, NestedIdleCallReachesNoInstance) {
    ASSERT_EQ(test.engine.openInstrument(kReentrantIdleName), 0);
    NotifyLog log;
    log.engine = &test.engine;
    test.engine.setNotifyCallback(recordNotify, &log);
    test.engine.idleEditors();
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.nestedIdles, 1);
    // The guard is lifted afterwards: the next tick idles again.
    log.engine = nullptr;
    test.engine.idleEditors();
    EXPECT_EQ(log.calls, 2);
}

TEST_F(EngineTest, IdleReachesEveryOpenEditor) {
    int first = -1;
    int second = -1;
    ASSERT_EQ(openFixture(&first), 0);
    ASSERT_EQ(openFixture(&second), 1);
    test.engine.closeInstrument(0);
    test.engine.idleEditors();
    EXPECT_EQ(dispatcherCalls(first, vst::effEditIdle).size(), 0U);
    EXPECT_EQ(dispatcherCalls(second, vst::effEditIdle).size(), 1U);
}

TEST_F(EngineTest, OpenEditorReportsTheSizeWithTheSlot) {
    NotifyLog log;
    test.engine.setNotifyCallback(recordNotify, &log);
    ASSERT_EQ(openFixture(), 0);
    ASSERT_EQ(openFixture(), 1);
    int window = 0;
    EXPECT_EQ(test.engine.openEditor(1, &window), 0);
    ASSERT_EQ(log.reports.size(), 1U);
    EXPECT_EQ(log.reports[0], (std::vector<std::int32_t>{1, vst::audioMasterSizeWindow, 320, 200}));
    EXPECT_EQ(test.engine.openEditor(3, &window), 0);
    EXPECT_EQ(log.reports.size(), 1U);
}

TEST_F(EngineTest, KnobModeIsStoredFirstAndSentToEveryInstance) {
    test.engine.setKnobMode(2);
    EXPECT_EQ(test.engine.getKnobMode(), 2);
    int early = -1;
    ASSERT_EQ(openFixture(&early), 0);
    ASSERT_EQ(dispatcherCalls(early, vst::effSetEditKnobMode).size(), 1U);
    EXPECT_EQ(dispatcherCalls(early, vst::effSetEditKnobMode)[0].value, 2);

    int late = -1;
    ASSERT_EQ(openFixture(&late), 1);
    test.engine.setKnobMode(1);
    for (int effectId : {early, late}) {
        const auto calls = dispatcherCalls(effectId, vst::effSetEditKnobMode);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().value, 1) << effectId;
    }
}

TEST_F(EngineTest, SampleRateGoesToInstancesOnlyWhenAsked) {
    ASSERT_EQ(test.selectTestDriver(), 0);
    int effectId = -1;
    ASSERT_EQ(openFixture(&effectId), 0);
    // A new instance hears the driver's rate.
    ASSERT_FALSE(dispatcherCalls(effectId, vst::effSetSampleRate).empty());
    EXPECT_EQ(dispatcherCalls(effectId, vst::effSetSampleRate).back().opt, 44100.0f);

    const std::size_t before = dispatcherCalls(effectId, vst::effSetSampleRate).size();
    EXPECT_EQ(test.engine.setSampleRate(48000.0f), 0);
    EXPECT_EQ(test.engine.getSampleRate(), 48000.0f);
    EXPECT_EQ(dispatcherCalls(effectId, vst::effSetSampleRate).size(), before);

    EXPECT_EQ(test.engine.setInstrumentSampleRate(48000.0f), 0);
    EXPECT_EQ(dispatcherCalls(effectId, vst::effSetSampleRate).back().opt, 48000.0f);
    EXPECT_EQ(test.fixture.violations(), 0);
}

TEST_F(EngineTest, SlotOperationsForwardToTheInstance) {
    test.fixture.config().numParams = 3;
    ASSERT_EQ(openFixture(), 0);
    test.engine.setParameter(0, 1, 0.25f);
    EXPECT_EQ(test.engine.getParameterCount(0), 3);
    EXPECT_FLOAT_EQ(test.engine.getParameter(0, 1), 0.25f);
    EXPECT_FALSE(test.engine.isModified(0));
    EXPECT_EQ(test.engine.setOctaveShift(0, -1), 0);
    EXPECT_TRUE(test.engine.isModified(0));
    test.engine.setModified(0, false);
    EXPECT_FALSE(test.engine.isModified(0));
    EXPECT_EQ(test.engine.setOutputPair(0, 3, 2), 0);
    EXPECT_EQ(test.engine.getInstrument(0)->outputChannel(0), 3);
    EXPECT_EQ(test.engine.sendEditorEvent(0, vst::effGetVendorVersion, 0, 0, nullptr, 0.0f),
              test.engine.getInstrument(0)->dispatch(vst::effGetVendorVersion, 0, 0, nullptr, 0.0f));
}

TEST_F(EngineTest, SlotOperationsOnAnEmptySlotDoNothing) {
    ASSERT_EQ(openFixture(), 0);
    test.engine.closeInstrument(0);
    for (int slot : {-1, 0, 2, 9}) {
        char name[VstInstrument::kProgramNameBufferSize] = "junk";
        void* chunk = &slot;
        EXPECT_EQ(test.engine.getProgramName(slot, name), 0);
        EXPECT_STREQ(name, "");
        EXPECT_EQ(test.engine.getChunk(slot, &chunk), 0);
        EXPECT_EQ(chunk, nullptr);
        EXPECT_EQ(test.engine.setChunk(slot, name, 4), 0);
        EXPECT_EQ(test.engine.setProgramName(slot, "x"), 0);
        EXPECT_EQ(test.engine.sendEditorEvent(slot, vst::effEditKeyDown, 65, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(test.engine.getParameterCount(slot), 0);
        EXPECT_EQ(test.engine.getParameter(slot, 0), 0.0f);
        EXPECT_FALSE(test.engine.usesChunks(slot));
        EXPECT_FALSE(test.engine.isModified(slot));
        EXPECT_EQ(test.engine.setMidiChannel(slot, 3), 0);
        EXPECT_EQ(test.engine.openEditor(slot, nullptr), 0);
    }
}

// ---- through the audio driver ----

TEST_F(EngineTest, TheDriversBlocksAreRenderedByTheEngine) {
    ASSERT_EQ(test.selectTestDriver(), 0);
    test.fixture.config().outputValues[0] = 0.25f;
    test.fixture.config().outputValues[1] = -0.5f;
    ASSERT_EQ(openFixture(), 0);
    for (int half : {0, 1, 0}) test.driver.state->switchBuffers(half);
    // The pump delivers what the engine rendered one switch later, in the driver's own format.
    const auto* left = static_cast<const float*>(test.driver.state->buffer(2, 0));
    const auto* right = static_cast<const float*>(test.driver.state->buffer(3, 0));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_FLOAT_EQ(left[10], 0.25f);
    EXPECT_FLOAT_EQ(right[200], -0.5f);
}

// ---- the tick and shutdown ----

TEST_F(EngineTest, TickThreadPostsEditorTicksWhileAnEditorIsOpenUntilShutdown) {
    // No editor, nothing to idle: no tick.
    const int slot = test.engine.openInstrument(kFixtureName);
    ASSERT_GE(slot, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(test.window.ticks.load(), 0);
    test.engine.openEditor(slot, nullptr);
    // A busy machine may delay the low-priority thread as long as it likes, but a tick every
    // 50 ms means never more than one more tick than whole intervals have passed.
    const auto start = std::chrono::steady_clock::now();
    const int before = test.window.ticks.load();
    const auto deadline = start + std::chrono::seconds(30);
    while (test.window.ticks.load() < before + 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int ticks = test.window.ticks.load() - before;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GE(ticks, 4) << "the tick thread should keep ticking";
    EXPECT_LE(ticks, elapsed / std::chrono::milliseconds(50) + 1)
        << "ticks came faster than every 50 ms: " << ticks << " in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
    EXPECT_EQ(test.window.others.load(), 0);
    // Its instance closed, the editor is gone: the ticks stop, and start again with another.
    test.engine.closeInstrument(slot);
    const int afterClose = test.window.ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(test.window.ticks.load(), afterClose);
    const int again = test.engine.openInstrument(kFixtureName);
    test.engine.openEditor(again, nullptr);
    const int reopened = test.window.ticks.load();
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (test.window.ticks.load() < reopened + 2 && std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(test.window.ticks.load(), reopened + 2);
    test.engine.shutdown();
    const int atShutdown = test.window.ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(test.window.ticks.load(), atShutdown);
}

TEST_F(EngineTest, ShutdownStopsMidiDetachesAudioAndClosesEveryInstance) {
    ASSERT_EQ(test.selectTestDriver(), 0);
    int first = -1;
    int third = -1;
    ASSERT_EQ(openFixture(&first), 0);
    ASSERT_EQ(openFixture(), 1);
    ASSERT_EQ(openFixture(&third), 2);
    test.engine.closeInstrument(1);
    auto midiLog = test.midiDevices->callLog;
    auto driverState = test.driver.state;

    EXPECT_EQ(test.engine.shutdown(), 0);
    EXPECT_EQ(dispatcherCalls(first, vst::effClose).size(), 1U);
    EXPECT_EQ(dispatcherCalls(third, vst::effClose).size(), 1U);
    EXPECT_NE(std::find(midiLog->begin(), midiLog->end(), "stop 0"), midiLog->end());
    EXPECT_NE(std::find(midiLog->begin(), midiLog->end(), "close 1"), midiLog->end());
    EXPECT_EQ(test.engine.getAudio(), nullptr);
    EXPECT_EQ(test.engine.getMidi(), nullptr);
    EXPECT_GE(driverState->stopCalls, 1);
    // A block that was already on its way in finds nothing to do.
    Buffers out(2, 64, 3.0f);
    test.engine.render(nullptr, 0, out.table(), out.channels(), 64);
    EXPECT_EQ(out.sample(0, 0), 3.0f);
    EXPECT_EQ(test.fixture.violations(), 0);
}

// A plug-in whose process does not return within the close's deadline (the fixture holds it far
// longer): the instance is given up and named, never called again; another instance, which the
// stuck render had not reached, still closes as usual; shutdown ends. Once the plug-in returns,
// its render finds nothing left to do.
TEST_F(EngineTest, AnInstanceWhosePluginDoesNotReturnIsAbandonedAndTheRestCloses) {
    test.fixture.config().processDelayMicroseconds = 6'000'000;
    int stuck = -1;
    ASSERT_EQ(openFixture(&stuck), 0);
    test.fixture.config().processDelayMicroseconds = 0;
    int other = -1;
    ASSERT_EQ(openFixture(&other), 1);

    std::thread renderer([&] {
        Buffers out(2, 44);
        test.engine.render(nullptr, 0, out.table(), out.channels(), 44);
    });
    while (test.fixture.insideProcess(stuck) == 0) std::this_thread::yield();

    EXPECT_EQ(test.engine.closeInstrument(1), 0);
    EXPECT_EQ(dispatcherCalls(other, vst::effClose).size(), 1U);
    EXPECT_TRUE(test.engine.abandonedInstruments().empty());

    const std::size_t lifecycleCalls = dispatcherCalls(stuck, vst::effMainsChanged).size();
    EXPECT_EQ(test.engine.closeInstrument(0), 0);
    ASSERT_EQ(test.engine.abandonedInstruments().size(), 1U);
    EXPECT_EQ(test.engine.abandonedInstruments()[0].instrument, kFixtureName);
    EXPECT_EQ(test.engine.abandonedInstruments()[0].call, "processReplacing");
    EXPECT_EQ(test.fixture.insideProcess(stuck), 1) << "given up while the plug-in still runs";
    EXPECT_EQ(test.engine.getInstrument(0), nullptr);
    EXPECT_EQ(test.engine.shutdown(), 0);

    renderer.join();
    EXPECT_TRUE(dispatcherCalls(stuck, vst::effClose).empty());
    EXPECT_EQ(dispatcherCalls(stuck, vst::effMainsChanged).size(), lifecycleCalls) << "not even suspended";
    EXPECT_EQ(test.fixture.violations(), 0);
}

TEST(EngineSingleton, InstanceIsOneEngineWithNothingStarted) {
    Application& engine = Application::instance();
    EXPECT_EQ(&engine, &Application::instance());
    EXPECT_EQ(engine.getAudio(), nullptr);
    EXPECT_EQ(engine.getSlotCapacity(), 4);
    EXPECT_EQ(engine.getHighestSlot(), 0);
    EXPECT_EQ(engine.getKnobMode(), 0);
    EXPECT_EQ(engine.getCpuLoad(), 0.0f);
}

}  // namespace
