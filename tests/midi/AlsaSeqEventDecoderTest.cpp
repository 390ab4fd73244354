// The sequencer path without a sequencer device: ALSA's own encoder turns the byte streams into
// the events a sequencer client receives from a MIDI port (sysex in chunks, real-time bytes as
// their own events), and our decoder must give the same messages as the JACK path.

#include "platform/midi/AlsaSeqEventDecoder.h"
#include "tests/midi/MidiByteStreams.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using miditest::ByteStreamCase;
using miditest::packed;

struct EncoderDeleter {
    void operator()(snd_midi_event_t* encoder) const { snd_midi_event_free(encoder); }
};

// A small encoder buffer, so long system exclusive comes out as several chunks as it does from a port.
std::vector<snd_seq_event_t> encode(const miditest::Bytes& bytes, std::size_t bufferSize = 8) {
    snd_midi_event_t* raw = nullptr;
    if (snd_midi_event_new(bufferSize, &raw) < 0) return {};
    std::unique_ptr<snd_midi_event_t, EncoderDeleter> encoder(raw);
    std::vector<snd_seq_event_t> events;
    for (const std::uint8_t byte : bytes) {
        snd_seq_event_t event{};
        if (snd_midi_event_encode_byte(encoder.get(), byte, &event) == 1) events.push_back(event);
    }
    return events;
}

std::vector<std::uint32_t> decodeAll(const std::vector<snd_seq_event_t>& events) {
    platform::AlsaSeqEventDecoder decoder;
    std::vector<std::uint32_t> messages;
    for (const auto& event : events) decoder.decode(event, [&](std::uint32_t message) { messages.push_back(message); });
    return messages;
}

class AlsaSeqEventStreams : public testing::TestWithParam<ByteStreamCase> {};

TEST_P(AlsaSeqEventStreams, GiveTheSameMessagesAsTheByteStream) {
    const auto events = encode(miditest::concatenated(GetParam().events));
    EXPECT_EQ(decodeAll(events), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, AlsaSeqEventStreams, testing::ValuesIn(miditest::byteStreamCases()),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(AlsaSeqEventDecoder, LongSystemExclusiveInManyChunksGivesNothing) {
    miditest::Bytes sysex{0xF0};
    for (int i = 0; i < 1000; ++i) sysex.push_back(static_cast<std::uint8_t>(i & 0x7F));
    sysex.push_back(0xF7);
    const auto events = encode(sysex);
    ASSERT_GT(events.size(), 10u);
    EXPECT_TRUE(decodeAll(events).empty());
}

TEST(AlsaSeqEventDecoder, EventsMadeByASequencerClient) {
    std::vector<snd_seq_event_t> events(8);
    snd_seq_ev_set_noteon(&events[0], 2, 60, 0);  // velocity 0 stays a note on, as a driver gives it
    snd_seq_ev_set_noteoff(&events[1], 2, 60, 64);
    snd_seq_ev_set_pgmchange(&events[2], 9, 5);
    snd_seq_ev_set_chanpress(&events[3], 0, 100);
    snd_seq_ev_set_pitchbend(&events[4], 1, -8192);
    events[5].type = SND_SEQ_EVENT_CLOCK;
    static char sysex[] = {char(0xF0), 0x7E, 0x7F, 0x09, 0x01, char(0xF7)};
    snd_seq_ev_set_sysex(&events[6], sizeof(sysex), sysex);
    events[7].type = SND_SEQ_EVENT_PORT_SUBSCRIBED;  // bookkeeping, not MIDI
    EXPECT_EQ(decodeAll(events), (std::vector<std::uint32_t>{packed(0x92, 60, 0), packed(0x82, 60, 64), packed(0xC9, 5),
                                                             packed(0xD0, 100), packed(0xE1, 0, 0), packed(0xF8)}));
}

TEST(AlsaSeqEventDecoder, FourteenBitControllerGivesTwoControlChanges) {
    snd_seq_event_t event{};
    event.type = SND_SEQ_EVENT_CONTROL14;
    event.data.control.channel = 3;
    event.data.control.param = 7;
    event.data.control.value = (0x12 << 7) | 0x34;
    EXPECT_EQ(decodeAll({event}), (std::vector<std::uint32_t>{packed(0xB3, 7, 0x12), packed(0xB3, 7 + 32, 0x34)}));
}

}  // namespace
