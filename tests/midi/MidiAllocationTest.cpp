// The delivery paths allocate nothing: JACK's process callback while a real sender streams
// messages through the manager, and the sequencer decoding on its reader thread.

#include "midi/MidiDirectX.h"
#include "platform/midi/AlsaSeqEventDecoder.h"
#include "tests/midi/MessageLog.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MidiAllocation, JackDeliveryAllocatesNothing) {
    testsupport::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    miditest::JackTestSender sender("allocations");
    ASSERT_TRUE(sender.ready());
    MidiDirectX midi;
    ASSERT_EQ(midi.getPortCount(), 2);  // the sender and our own input
    auto log = std::make_unique<miditest::MessageLog>();
    ASSERT_EQ(midi.startAll(), 0);
    midi.setCallback(&miditest::MessageLog::callback, log.get());
    const std::vector<std::vector<std::uint8_t>> batch{
        {0x90, 0x3C, 0x64}, {0x3E, 0x64}, {0xF0, 0x01, 0x02, 0xF7}, {0xF8}, {0xC0, 0x05}, {0xB0, 0x07, 0x64}};
    // One batch first, so that what is made once (the port's connection in the graph the server
    // runs, which comes a little after it is made) is made before counting. A batch sent in a
    // period the server ran late may be lost whoever receives it: send until one arrives.
    const auto takes = testsupport::takeAgainWhileLate(20, [&](testsupport::Take& take) {
        const int xrunsBefore = sender.xruns();
        ASSERT_TRUE(sender.send(batch));
        const bool arrived = log->waitFor([&](const auto& all) {
            return !all.empty() || sender.xruns() != xrunsBefore;
        }) && log->count() > 0;
        if (!arrived) {
            ASSERT_TRUE(sender.waitForCycles(8));
            take.late = true;
        }
    });
    if (HasFatalFailure()) return;
    ASSERT_FALSE(takes.late) << "no batch arrived in " << takes.count << " takes";
    ASSERT_TRUE(sender.waitForCycles(8));  // the rest of that batch is in
    const std::size_t before = log->count();

    const int xrunsBefore = sender.xruns();
    std::size_t allocations = 0;
    bool sent = true;
    {
        testsupport::AllocationCounter::AllThreads counter;
        for (int i = 0; i < 50; ++i) sent = sender.send(batch) && sent;
        log->waitForCount(before + 5 * 50);
        allocations = counter.count();
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(sender.waitForCycles(4));  // a late period is reported a little after it
    // Every message arrives once, unless the server ran a period late meanwhile.
    if (sender.xruns() == xrunsBefore) {
        EXPECT_EQ(log->count(), before + 5u * 50u);
    }
    midi.stopAll();
}

TEST(MidiAllocation, SequencerEventDecodingAllocatesNothing) {
    platform::AlsaSeqEventDecoder decoder;
    snd_seq_event_t note{};
    snd_seq_ev_set_noteon(&note, 0, 60, 100);
    snd_seq_event_t control{};
    control.type = SND_SEQ_EVENT_CONTROL14;
    control.data.control.value = 1000;
    std::uint32_t last = 0;
    testsupport::AllocationCounter::ThisThread counter;
    for (int i = 0; i < 1000; ++i) {
        decoder.decode(note, [&](std::uint32_t message) { last = message; });
        decoder.decode(control, [&](std::uint32_t message) { last = message; });
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_NE(last, 0u);
}

}  // namespace
