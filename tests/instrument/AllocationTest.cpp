// Rendering and receiving MIDI allocate nothing: counted on the thread that does both, with the
// fixture plug-in and with a real instrument.
#include "instrument/VstInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <filesystem>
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
        // Uneven block sizes: whole and partial sub-blocks, routed and unrouted channels.
        const int frames = block % 3 == 0 ? 512 : 300;
        instrument.render(in.table(), in.channels(), out.table(), out.channels(), frames);
        instrument.sendNextMidi();
    }
    return counter.count();
}

}  // namespace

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
