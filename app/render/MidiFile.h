#pragma once
// A standard MIDI file (type 0 or 1) read whole: its channel messages in time order, each at its
// time in seconds from the file's tempo map (or its SMPTE division). A damaged file is refused
// with the fault named, where it lies (which track, which byte from the file's start), rather than
// read as far as it goes; sysex and meta events other than the tempo are skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TimedMidiMessage {
    double seconds = 0.0;
    std::uint32_t message = 0;  // packed short message: status | data1 << 8 | data2 << 16
};

struct MidiFileContents {
    std::vector<TimedMidiMessage> messages;  // by time, file order within one time
    // When the last message is due (the last note's release, in a well-formed song).
    double lastMessageSeconds = 0.0;
};

// The largest file read: a song of a million notes takes some 8 MB.
inline constexpr std::int64_t kMaxMidiFileBytes = std::int64_t{64} << 20;

// The file's messages, or nullopt with `error` saying what is wrong with it. Only a regular file
// is read (a FIFO, a device or a folder is refused without reading from it), and only one that
// begins with an MThd header and is no larger than kMaxMidiFileBytes.
std::optional<MidiFileContents> readMidiFile(const std::string& path, std::string& error);

// The same checks and reading on bytes already in memory. What it allocates is bounded by a
// small multiple of the bytes' size, whatever counts and lengths they claim.
std::optional<MidiFileContents> parseMidiFile(const std::string& bytes, std::string& error);
