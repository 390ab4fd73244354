// Rendering and MIDI fan-out allocate nothing, with loaded instances, counted on the thread that
// makes both calls.
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace enginetest;
using instrumenttest::kFixtureName;
using instrumenttest::packMidi;

TEST(EngineAllocation, RenderAndDispatchMidiAllocateNothing) {
    TestEngine test;
    test.fixture.config().logProcessCalls = 0;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(test.engine.openInstrument(kFixtureName), i);  // past the doubling
    test.engine.closeInstrument(2);
    test.engine.setMidiChannel(3, 2);
    Buffers out(4, 512);
    Buffers in(2, 512);

    testsupport::AllocationCounter::ThisThread counter;
    for (int block = 0; block < 300; ++block) {
        for (std::uint32_t key = 0; key < 4; ++key) {
            test.engine.dispatchMidi(block % 2, packMidi(0x90 | (key & 1), 60 + key, 100));
            test.engine.dispatchMidi(0, packMidi(0xF8));
        }
        const int frames = block % 3 == 0 ? 512 : 130;
        test.engine.render(in.table(), in.channels(), out.table(), out.channels(), frames);
    }
    EXPECT_EQ(counter.count(), 0U);
}

// With instances in child processes beside those of the program, the period goes to every child
// first and is collected after the program's own have rendered: that walk allocates nothing either.
TEST(EngineAllocation, RenderWithChildProcessesBesideTheProgramsInstancesAllocatesNothing) {
    TestEngine test;
    test.fixture.config().logProcessCalls = 0;
    test.engine.setInstanceIsolation(true, TARVESSA_INSTRUMENT_HOST);
    ASSERT_EQ(test.engine.openInstrument(kFixtureName), 0);
    test.engine.setInstanceIsolation(false);
    ASSERT_EQ(test.engine.openInstrument(kFixtureName), 1);
    test.engine.setInstanceIsolation(true);
    ASSERT_EQ(test.engine.openInstrument(kFixtureName), 2);
    Buffers out(4, 4096);
    Buffers in(2, 4096);

    testsupport::AllocationCounter::ThisThread counter;
    for (int block = 0; block < 300; ++block) {
        test.engine.dispatchMidi(0, packMidi(block % 2 == 0 ? 0x90 : 0x80, 60, 100));
        // Longer than a child's block now and then: the rest goes over in pieces.
        const int frames = block % 3 == 0 ? 4096 : 130;
        test.engine.render(in.table(), in.channels(), out.table(), out.channels(), frames);
    }
    EXPECT_EQ(counter.count(), 0U);
}
