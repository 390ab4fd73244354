// The delivery paths allocate nothing: JACK's process callback while a real sender streams
// messages through the manager, and the sequencer decoding on its reader thread.

#include "AlsaSeqEventDecoder.h"
#include "AllocationCounter.h"
#include "JackServer.h"
#include "JackTestSender.h"
#include "MessageLog.h"
#include "MidiDirectX.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(MidiAllocation, JackDeliveryAllocatesNothing) {
    testsupport::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    miditest::JackTestSender sender("allocations");
    ASSERT_TRUE(sender.ready());
    MidiDirectX midi;
    ASSERT_EQ(midi.getPortCount(), 1);
    auto log = std::make_unique<miditest::MessageLog>();
    ASSERT_EQ(midi.startAll(), 0);
    midi.setCallback(&miditest::MessageLog::callback, log.get());
    const std::vector<std::vector<std::uint8_t>> batch{
        {0x90, 0x3C, 0x64}, {0x3E, 0x64}, {0xF0, 0x01, 0x02, 0xF7}, {0xF8}, {0xC0, 0x05}, {0xB0, 0x07, 0x64}};
    ASSERT_TRUE(sender.send(batch));
    ASSERT_TRUE(log->waitFor([](const auto& all) { return all.size() == 5; }));

    std::size_t allocations = 0;
    bool sent = true;
    {
        testsupport::AllocationCounter::AllThreads counter;
        for (int i = 0; i < 50; ++i) sent = sender.send(batch) && sent;
        log->waitForCount(5 * 51);
        allocations = counter.count();
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(log->count(), 5u * 51u);
    EXPECT_EQ(allocations, 0u);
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
