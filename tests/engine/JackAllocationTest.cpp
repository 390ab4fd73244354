// The one-client path allocates nothing: JACK MIDI read at the top of the JACK driver's process
// callback, stamped, fanned out and queued, then rendered with the block's frame, while a sender
// writes notes at chosen frames. Counted on every thread (the driver's process thread included).
#include "tests/engine/RealEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"
#include "tests/support/jack/XrunCounter.h"

#include <gtest/gtest.h>

namespace {

TEST(JackOneClientAllocation, MidiReadStampedQueuedAndRenderedAllocatesNothing) {
    testsupport::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    miditest::JackTestSender keys("allocations");
    ASSERT_TRUE(keys.ready());
    enginetest::RealEngine e;
    e.fixture.config().logProcessCalls = 0;
    e.openFixture();
    ASSERT_EQ(e.useJack(), 0);
    const std::vector<miditest::JackTestSender::TimedEvent> notes{
        {0, {0x90, 60, 100}}, {50, {0x90, 64, 100}}, {120, {0x80, 60, 0}}, {200, {0x80, 64, 0}}, {250, {0xF8}}};
    jack_nframes_t cycle = 0;
    // Once through before counting: what a first cycle sets up is not the steady state.
    ASSERT_TRUE(keys.sendAt(notes, cycle));
    ASSERT_TRUE(keys.waitForCycles(4));
    const std::size_t before = e.fixture.callCount();
    // A client still busy when the server's next cycle starts misses that cycle, MIDI included.
    testsupport::XrunWatch watch("xruns");
    ASSERT_TRUE(watch.ok());

    std::size_t allocations = 0;
    {
        testsupport::AllocationCounter::AllThreads counter;
        for (int i = 0; i < 50; ++i) {
            keys.sendAt(notes, cycle);
            keys.waitForCycles(1);
        }
        keys.waitForCycles(4);
        allocations = counter.count();
    }
    // Every note on and off reached the plug-in (the clock is counted, never queued), unless the
    // server ran cycles late.
    if (watch.xruns() == 0) {
        EXPECT_EQ(e.fixture.callCount() - before, 50u * 4u);
    } else {
        EXPECT_GE(e.fixture.callCount() - before, 25u * 4u) << watch.xruns() << " late cycles";
    }
    EXPECT_EQ(allocations, 0u);
}

}  // namespace
