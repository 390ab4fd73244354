// Rendering and receiving MIDI allocate nothing: counted on the thread that does both, with the
// fixture plug-in and with a real instrument. So does the time a plug-in asks for inside its
// render, whether the transport or the MIDI clock tells it.
#include "instrument/VstInstrument.h"
#include "platform/MillisecondClock.h"
#include "platform/TransportSource.h"
#include "platform/WaitDeadline.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <string>

using namespace instrumenttest;

namespace {

std::size_t allocationsWhilePlaying(VstInstrument& instrument) {
    DriverBuffers in(2, 512);
    DriverBuffers out(4, 512);
    testsupport::AllocationCounter::ThisThread counter;
    for (int block = 0; block < 200; ++block) {
        for (std::uint32_t key = 0; key < 8; ++key) {
            instrument.receiveMidi(0, packMidi(block % 2 == 0 ? 0x90 : 0x80, 48 + key, 100));
            instrument.receiveMidi(0, packMidi(0xF8));
        }
        if (block % 50 == 0) instrument.queueAllNotesOff();
        // A routing change's release of the notes held: note offs sent in batches from the stack.
        if (block % 50 == 25) instrument.releaseSoundingNotes();
        // Uneven block sizes: whole and partial sub-blocks, routed and unrouted channels.
        const int frames = block % 3 == 0 ? 512 : 300;
        instrument.render(in.table(), in.channels(), out.table(), out.channels(), frames);
        instrument.sendNextMidi();
    }
    return counter.count();
}

std::atomic<int> transportAnswers{0};
std::atomic<int> clockAnswers{0};

void countAnswer(std::intptr_t answer) {
    if (answer == 0) return;
    const auto* info = reinterpret_cast<const VstTimeInfo*>(answer);
    ((info->flags & vst::kVstPpqPosValid) != 0 ? transportAnswers : clockAnswers).fetch_add(1);
}

bool rollingAtTwoBars(void*, platform::TransportPosition& position) {
    position.rolling = true;
    position.frame = 176400.0;
    position.sampleRate = 44100.0;
    position.hasBarsAndBeats = true;
    position.beatsPerMinute = 120.0;
    position.quarterNotes = 8.0;
    position.barStartQuarterNotes = 8.0;
    position.beatsPerBar = 4;
    position.beatType = 4;
    return true;
}

std::size_t allocationsWhileRendering(VstInstrument& instrument) {
    DriverBuffers out(2, 512);
    testsupport::AllocationCounter::ThisThread counter;
    for (int block = 0; block < 100; ++block) instrument.render(nullptr, 0, out.table(), 2, 512);
    return counter.count();
}

}  // namespace

TEST(InstrumentAllocation, TimeAskedInsideTheRenderAllocatesNothing) {
    Fixture fixture;
    fixture.reset();
    fixture.config().logProcessCalls = 0;
    fixture.config().timeProbe = &countAnswer;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    platform::publishTransport(&rollingAtTwoBars, nullptr);
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);

    EXPECT_EQ(allocationsWhileRendering(instrument), 0u);
    EXPECT_GT(transportAnswers.load(), 0);

    // Two beats of MIDI clock a few milliseconds apart measure a tempo: the clock tells the time now.
    for (int i = 0; i < 24; ++i) instrument.receiveMidi(0, packMidi(0xF8));
    const std::uint32_t beat = platform::millisecondClock();
    ASSERT_TRUE(platform::waitUntil([&] { return platform::millisecondClock() - beat >= 3; },
                                    platform::deadlineIn(std::chrono::seconds(5))));
    for (int i = 0; i < 24; ++i) instrument.receiveMidi(0, packMidi(0xF8));
    ASSERT_GT(instrument.tempo(), 0.0);
    EXPECT_EQ(allocationsWhileRendering(instrument), 0u);
    EXPECT_GT(clockAnswers.load(), 0);

    platform::withdrawTransport();
    instrument.close();
}

TEST(InstrumentAllocation, FixtureRendersAndReceivesWithoutAllocating) {
    Fixture fixture;
    fixture.reset();
    fixture.config().numInputs = 2;
    fixture.config().numOutputs = 4;
    fixture.config().logProcessCalls = 0;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    instrument.setOutputPair(2, 7);
    EXPECT_EQ(allocationsWhilePlaying(instrument), 0u);
    // And once closed, with the queue being emptied instead of sent.
    instrument.close();
    EXPECT_EQ(allocationsWhilePlaying(instrument), 0u);
}

// A plug-in that renders NaN is silenced sub-block by sub-block, and that allocates nothing either.
TEST(InstrumentAllocation, SilencingAPluginThatRendersNaNAllocatesNothing) {
    Fixture fixture;
    fixture.reset();
    fixture.config().numOutputs = 4;
    fixture.config().outputValues[1] = std::numeric_limits<float>::quiet_NaN();
    fixture.config().logProcessCalls = 0;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    EXPECT_EQ(allocationsWhilePlaying(instrument), 0u);
    EXPECT_TRUE(instrument.takeNonFiniteOutputReport());
    instrument.close();
}

TEST(InstrumentAllocation, NekobiRendersAndReceivesWithoutAllocating) {
    const std::string name = "Nekobi-vst";
    if (!std::filesystem::exists("/usr/lib/vst/" + name + ".so")) GTEST_SKIP() << name << " is not installed";
    TemporaryCatalogue catalogue{{name, "/usr/lib/vst"}};
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(name), 0);
    // The plug-in's first blocks may set things up; what is counted is the steady state.
    allocationsWhilePlaying(instrument);
    EXPECT_EQ(allocationsWhilePlaying(instrument), 0u);
    instrument.close();
}
