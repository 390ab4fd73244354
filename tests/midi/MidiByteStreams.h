/*
 * Holds a table of named cases, each pairing the bytes a device receives with the packed 32-bit
 * messages that must come out, in order. The table is built once and handed out by const
 * reference, so its readers share one copy and cannot change it. A test can feed a case event by
 * event, or join the events first to get one unbroken run of bytes. Both ways must give the same
 * expected list, since running status and system exclusive state carry over from one event to the
 * next.
 */
#pragma once
// Byte streams a MIDI-in device may receive and the short messages they must give, shared by the
// decoder, ALSA sequencer and real JACK tests. Each stream is a list of events (one JACK MIDI
// event each); the decoders see them as one byte stream.

#include <cstdint>
#include <string>
#include <vector>

namespace miditest {

using Bytes = std::vector<std::uint8_t>;

struct ByteStreamCase {
    std::string name;
    std::vector<Bytes> events;
    // In order of completion, not of first byte: a clock inside a note is listed before that note.
    // Empty means the stream must deliver nothing.
    std::vector<std::uint32_t> expected;
};

// Puts the status in the lowest byte and the data bytes above it, so packed(0x90, 0x3C, 0x64) is
// 0x643C90. Data bytes left out stay zero, as in packed(0xC5, 0x07), which is 0x07C5. Arguments
// are not masked, so one above 0xFF would run into the next byte.
inline std::uint32_t packed(std::uint32_t status, std::uint32_t first = 0, std::uint32_t second = 0) {
    return status | (first << 8) | (second << 16);
}

// Keeps the byte order but loses the event boundaries: {0x90, 0x3C, 0x64} and {0x3E, 0x50} become
// five bytes in a row.
inline Bytes concatenated(const std::vector<Bytes>& events) {
    Bytes all;
    for (const auto& event : events) all.insert(all.end(), event.begin(), event.end());
    return all;
}

inline const std::vector<ByteStreamCase>& byteStreamCases() {
    // A function-local static is initialised on the first call, even with several threads calling,
    // and the reference stays valid until the program ends.
    static const std::vector<ByteStreamCase> cases = {
        {"NoteOn", {{0x90, 0x3C, 0x64}}, {packed(0x90, 0x3C, 0x64)}},
        {"NoteOffOnChannel16", {{0x8F, 0x3C, 0x40}}, {packed(0x8F, 0x3C, 0x40)}},
        {"ControlChange", {{0xB0, 0x07, 0x64}}, {packed(0xB0, 0x07, 0x64)}},
        {"PitchBend", {{0xE3, 0x00, 0x40}}, {packed(0xE3, 0x00, 0x40)}},
        {"ProgramChangeHasOneDataByte", {{0xC5, 0x07}}, {packed(0xC5, 0x07)}},
        {"ChannelPressureHasOneDataByte", {{0xD0, 0x40}}, {packed(0xD0, 0x40)}},
        {"RunningStatusWithinOneEvent",
         {{0x90, 0x3C, 0x64, 0x3E, 0x00}},
         {packed(0x90, 0x3C, 0x64), packed(0x90, 0x3E, 0x00)}},
        {"RunningStatusAcrossEvents",
         {{0x90, 0x3C, 0x64}, {0x3E, 0x50}},
         {packed(0x90, 0x3C, 0x64), packed(0x90, 0x3E, 0x50)}},
        {"RunningStatusOfProgramChange", {{0xC0, 0x01, 0x02}}, {packed(0xC0, 0x01), packed(0xC0, 0x02)}},
        {"ClockAlone", {{0xF8}}, {packed(0xF8)}},
        {"RealTimeMessages",
         {{0xFA}, {0xFB}, {0xFC}, {0xFE}, {0xFF}},
         {packed(0xFA), packed(0xFB), packed(0xFC), packed(0xFE), packed(0xFF)}},
        {"ClockInsideANoteComesFirst",
         {{0x90, 0xF8, 0x3C, 0xF8, 0x64}},
         {packed(0xF8), packed(0xF8), packed(0x90, 0x3C, 0x64)}},
        {"SystemExclusiveIsDropped", {{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}}, {}},
        {"NoteAfterSystemExclusiveArrivesOnce",
         {{0xF0, 0x43, 0x10, 0x4C, 0xF7}, {0x90, 0x3C, 0x64}},
         {packed(0x90, 0x3C, 0x64)}},
        {"ClockInsideSystemExclusive", {{0xF0, 0x01, 0xF8, 0x02, 0xF7}}, {packed(0xF8)}},
        {"StatusByteEndsUnterminatedSystemExclusive",
         {{0xF0, 0x01, 0x02}, {0x80, 0x3C, 0x40}},
         {packed(0x80, 0x3C, 0x40)}},
        {"SystemExclusiveCancelsRunningStatus",
         {{0x90, 0x3C, 0x64}, {0xF0, 0x01, 0xF7}, {0x3E, 0x64}},
         {packed(0x90, 0x3C, 0x64)}},
        {"SongPositionAndSongSelect",
         {{0xF2, 0x10, 0x20}, {0xF3, 0x05}},
         {packed(0xF2, 0x10, 0x20), packed(0xF3, 0x05)}},
        {"QuarterFrame", {{0xF1, 0x23}}, {packed(0xF1, 0x23)}},
        {"TuneRequestCancelsRunningStatus",
         {{0x90, 0x3C, 0x64}, {0xF6}, {0x3E, 0x64}},
         {packed(0x90, 0x3C, 0x64), packed(0xF6)}},
        {"StatusByteCutsOffIncompleteMessage", {{0x90, 0x3C}, {0xB0, 0x07, 0x64}}, {packed(0xB0, 0x07, 0x64)}},
        {"StrayDataBytesAreDropped", {{0x3C, 0x64}}, {}},
        {"UndefinedStatusBytesAreDropped", {{0xF4}, {0xF5}, {0xF9}, {0xFD}}, {}},
        {"EndOfExclusiveAloneIsDropped", {{0xF7}}, {}},
    };
    return cases;
}

}  // namespace miditest
