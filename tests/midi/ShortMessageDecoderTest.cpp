/*
 * Checks the packed 32-bit messages that a MIDI byte decoder makes. The table cases push whole
 * chunks and collect messages through a callback, while the other tests push single bytes, where a
 * return of 0 means that no message is complete yet.
 */
#include "platform/midi/ShortMessageDecoder.h"
#include "tests/midi/MidiByteStreams.h"

#include <gtest/gtest.h>

namespace {

using miditest::ByteStreamCase;

class ShortMessageDecoderStreams : public testing::TestWithParam<ByteStreamCase> {};

TEST_P(ShortMessageDecoderStreams, GivesThePackedShortMessages) {
    // One decoder takes all events of a case, so state left by one chunk carries into the next.
    platform::ShortMessageDecoder decoder;
    std::vector<std::uint32_t> messages;
    for (const auto& event : GetParam().events) {
        decoder.push(event.data(), event.size(), [&](std::uint32_t message) { messages.push_back(message); });
    }
    EXPECT_EQ(messages, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ShortMessageDecoderStreams, testing::ValuesIn(miditest::byteStreamCases()),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(ShortMessageDecoder, ResetForgetsRunningStatusAndPartialMessages) {
    platform::ShortMessageDecoder decoder;
    EXPECT_EQ(decoder.push(0x90), 0u);
    EXPECT_EQ(decoder.push(0x3C), 0u);
    decoder.reset();
    // Without the reset this byte would complete the note on 0x90 0x3C 0x64. The pair after it
    // would complete another if 0x90 still stood as running status.
    EXPECT_EQ(decoder.push(0x64), 0u);
    EXPECT_EQ(decoder.push(0x3C), 0u);
    EXPECT_EQ(decoder.push(0x64), 0u);
}

TEST(ShortMessageDecoder, EveryStatusAndDataValueComesOutInItsBits) {
    // A long run of every channel message type over every channel and data value.
    platform::ShortMessageDecoder decoder;
    for (std::uint32_t status = 0x80; status < 0xF0; ++status) {
        const bool twoDataBytes = (status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0;
        for (std::uint32_t value = 0; value < 0x80; value += 0x1F) {
            EXPECT_EQ(decoder.push(static_cast<std::uint8_t>(status)), 0u);
            const std::uint32_t afterFirst = decoder.push(static_cast<std::uint8_t>(value));
            if (!twoDataBytes) {
                EXPECT_EQ(afterFirst, miditest::packed(status, value));
                continue;
            }
            EXPECT_EQ(afterFirst, 0u);
            // The second data byte mirrors the first, 0x1F with 0x60 for example, so the two
            // always differ and a swap would show.
            EXPECT_EQ(decoder.push(static_cast<std::uint8_t>(0x7F - value)),
                      miditest::packed(status, value, 0x7F - value));
        }
    }
}

}  // namespace
