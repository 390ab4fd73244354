// The program's side of an isolated instance on the audio and MIDI paths allocates nothing and
// blocks only in its bounded wait for the child: MIDI in (with the releases and panics that go its
// way), periods handed over and taken back, routed into the driver's outputs, with the real
// instrument host and the fixture.
#include "instrument/isolation/IsolatedInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace instrumenttest;

namespace {

TEST(IsolatedInstrumentAllocation, RenderingAndMidiAllocateNothing) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    isolation::IsolatedInstrument instance(TARVESSA_INSTRUMENT_HOST);
    ASSERT_EQ(instance.load(kFixtureName, 48000.0f, 512), 0);
    instance.setOutputPair(2, 3);
    DriverBuffers out(4, 512);
    {
        testsupport::AllocationCounter::ThisThread counter;
        for (int period = 0; period < 200; ++period) {
            instance.receiveMidi(0, packMidi(period % 2 == 0 ? 0x90 : 0x80, 60, 100),
                                 platform::FrameStamp::at(static_cast<std::uint32_t>(period) * 512));
            // The release and the panic go the MIDI's way, from any thread.
            if (period % 7 == 0) instance.releaseSoundingNotes();
            if (period % 11 == 0) instance.queueAllNotesOff();
            std::uint64_t clear = period % 2 == 0 ? 0b1111 : 0;
            const int frames = period % 3 == 0 ? 512 : 300;
            // Begun first, as the engine does beside other instances, or handed over by render alone.
            if (period % 4 < 2) instance.beginRender(nullptr, 0, frames);
            instance.render(nullptr, 0, out.table(), 4, frames, {}, &clear);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_GT(instance.answeredPeriods(), 0u);
    instance.close();
}

}  // namespace
