#pragma once
// Standard MIDI files written byte by byte for the tests: tracks of (tick, bytes) events, so a
// test states its song's tempo map and notes in ticks and can cut the file wherever it likes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rendertest {

struct SmfEvent {
    std::uint32_t tick;
    std::vector<std::uint8_t> bytes;  // a channel message, or FF type length data for a meta event
};

inline void appendBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void appendVariableLength(std::string& out, std::uint32_t value) {
    std::uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = value & 0x7F;
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<char>(groups[--count] | 0x80));
    out.push_back(static_cast<char>(groups[0]));
}

inline std::string headerChunk(int format, int tracks, int division) {
    std::string chunk = "MThd";
    appendBigEndian(chunk, 6, 4);
    appendBigEndian(chunk, static_cast<std::uint32_t>(format), 2);
    appendBigEndian(chunk, static_cast<std::uint32_t>(tracks), 2);
    appendBigEndian(chunk, static_cast<std::uint32_t>(division), 2);
    return chunk;
}

// An MTrk chunk around the bytes, whatever they hold.
inline std::string rawTrackChunk(const std::string& body) {
    std::string chunk = "MTrk";
    appendBigEndian(chunk, static_cast<std::uint32_t>(body.size()), 4);
    return chunk + body;
}

// A track chunk; the events must be in tick order. The end-of-track event is added.
inline std::string trackChunk(const std::vector<SmfEvent>& events) {
    std::string body;
    std::uint32_t previous = 0;
    for (const SmfEvent& event : events) {
        appendVariableLength(body, event.tick - previous);
        previous = event.tick;
        body.append(event.bytes.begin(), event.bytes.end());
    }
    body += std::string("\x00\xFF\x2F\x00", 4);
    return rawTrackChunk(body);
}

inline std::string smfFile(int format, int division, const std::vector<std::vector<SmfEvent>>& tracks) {
    std::string file = headerChunk(format, static_cast<int>(tracks.size()), division);
    for (const auto& track : tracks) file += trackChunk(track);
    return file;
}

// A file of one track whose events are given as bytes, as they stand in the chunk (no End of
// Track is added): for damage the event table cannot express.
inline std::string smfFileOfTrackBytes(int division, const std::string& body) {
    return headerChunk(0, 1, division) + rawTrackChunk(body);
}

inline SmfEvent tempoEvent(std::uint32_t tick, std::uint32_t microsecondsPerBeat) {
    return {tick,
            {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerBeat >> 16),
             static_cast<std::uint8_t>(microsecondsPerBeat >> 8), static_cast<std::uint8_t>(microsecondsPerBeat)}};
}
inline SmfEvent noteOn(std::uint32_t tick, int key, int velocity = 100) {
    return {tick, {0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)}};
}
inline SmfEvent noteOff(std::uint32_t tick, int key) { return {tick, {0x80, static_cast<std::uint8_t>(key), 0}}; }

// One note that lasts 2^28 - 1 ticks, the longest one delta time holds: 77 hours at 120 beats a
// minute and 480 ticks a beat, in 37 bytes.
inline std::string longNoteFile() { return smfFile(0, 480, {{noteOn(0, 60), noteOff(0x0FFFFFFF, 60)}}); }

// `notes` notes of one tick each, one after another, at 480 ticks a beat and the default 120 beats
// a minute (960 ticks a second), in running status after the first: three bytes an event.
inline std::string manyNotesFile(int notes) {
    std::string events("\x00\x90", 2);
    for (int i = 0; i < notes; ++i) {
        const char key = static_cast<char>(36 + i % 48);
        if (i > 0) events += '\x01';
        events += {key, '\x64', '\x01', key, '\x00'};
    }
    events += std::string("\x00\xFF\x2F\x00", 4);
    return smfFileOfTrackBytes(480, events);
}

}  // namespace rendertest
