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
    std::string chunk = "MTrk";
    appendBigEndian(chunk, static_cast<std::uint32_t>(body.size()), 4);
    return chunk + body;
}

inline std::string smfFile(int format, int division, const std::vector<std::vector<SmfEvent>>& tracks) {
    std::string file = "MThd";
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, static_cast<std::uint32_t>(format), 2);
    appendBigEndian(file, static_cast<std::uint32_t>(tracks.size()), 2);
    appendBigEndian(file, static_cast<std::uint32_t>(division), 2);
    for (const auto& track : tracks) file += trackChunk(track);
    return file;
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

}  // namespace rendertest
