#pragma once
// A standard MIDI file (type 0 or 1) read whole: its channel messages in time order, each at its
// time in seconds from the file's tempo map. The chunks are checked first so that a damaged file
// is refused with the fault named (which track, what is missing) rather than a parser's guess.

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

// The file's messages, or nullopt with `error` saying what is wrong with it.
std::optional<MidiFileContents> readMidiFile(const std::string& path, std::string& error);

// The same checks and reading on bytes already in memory.
std::optional<MidiFileContents> parseMidiFile(const std::string& bytes, std::string& error);
