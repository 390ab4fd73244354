#include "app/render/MidiFile.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

constexpr std::size_t kHeaderChunkBytes = 14;
constexpr std::size_t kChunkHeaderBytes = 8;
// 120 beats a minute until the file says otherwise.
constexpr std::uint32_t kDefaultMicrosecondsPerBeat = 500000;

std::uint32_t readBigEndian(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::string atByte(std::size_t at) { return "at byte " + std::to_string(at); }

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

struct Header {
    unsigned format = 0;
    unsigned tracks = 0;
    // Ticks a quarter note; or, for an SMPTE division, ticks a second.
    double ticksPerUnit = 0.0;
    bool smpte = false;
    std::size_t firstChunk = 0;
};

std::optional<Header> readHeader(std::string_view bytes, std::string& error) {
    if (bytes.size() < 4 || bytes.compare(0, 4, "MThd") != 0) {
        error = "not a MIDI file (no MThd header)";
        return std::nullopt;
    }
    if (bytes.size() < kHeaderChunkBytes) {
        error = "the MThd header is cut short: the file ends " + atByte(bytes.size());
        return std::nullopt;
    }
    const std::uint32_t length = readBigEndian(bytes, 4, 4);
    if (length < 6) {
        error = "the MThd header gives a length of " + std::to_string(length) + ", less than 6";
        return std::nullopt;
    }
    if (length > bytes.size() - kChunkHeaderBytes) {
        error = "the MThd header is cut short: it gives a length of " + std::to_string(length) + ", the file holds " +
                std::to_string(bytes.size() - kChunkHeaderBytes) + " bytes after it";
        return std::nullopt;
    }
    Header header;
    header.format = readBigEndian(bytes, 8, 2);
    header.tracks = readBigEndian(bytes, 10, 2);
    header.firstChunk = kChunkHeaderBytes + length;
    const std::uint32_t division = readBigEndian(bytes, 12, 2);
    if (header.format > 1) {
        error = "MIDI file type " + std::to_string(header.format) + " is not played; only types 0 and 1 are";
        return std::nullopt;
    }
    if (header.tracks == 0) {
        error = "the file has no tracks";
        return std::nullopt;
    }
    if (header.format == 0 && header.tracks != 1) {
        error = "a type 0 file holds one track, this one says " + std::to_string(header.tracks);
        return std::nullopt;
    }
    if (division == 0) {
        error = "the MThd header gives division 0 (no ticks per quarter note)";
        return std::nullopt;
    }
    if ((division & 0x8000u) == 0) {
        header.ticksPerUnit = division;
        return header;
    }
    // SMPTE: frames a second as a negative byte (-29 stands for 29.97), then ticks a frame.
    const int frames = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    const unsigned ticksPerFrame = division & 0xFFu;
    double framesPerSecond = 0.0;
    switch (frames) {
    case 24:
    case 25:
    case 30: framesPerSecond = frames; break;
    case 29: framesPerSecond = 30000.0 / 1001.0; break;
    default:
        error = "the MThd header gives an SMPTE division of " + std::to_string(frames) +
                " frames a second; only 24, 25, 29 (29.97) and 30 exist";
        return std::nullopt;
    }
    if (ticksPerFrame == 0) {
        error = "the MThd header gives an SMPTE division of 0 ticks a frame";
        return std::nullopt;
    }
    header.smpte = true;
    header.ticksPerUnit = framesPerSecond * ticksPerFrame;
    return header;
}

struct TrackSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::string trackName(unsigned track) { return "track " + std::to_string(track) + ": "; }

// Every track chunk: present, named, and no longer than the file.
std::optional<std::vector<TrackSpan>> findTracks(std::string_view bytes, const Header& header, std::string& error) {
    std::vector<TrackSpan> tracks;
    // Each chunk takes at least its 8-byte header, so the count can be trusted only that far.
    tracks.reserve(std::min<std::size_t>(header.tracks, bytes.size() / kChunkHeaderBytes));
    std::size_t at = header.firstChunk;
    for (unsigned track = 1; track <= header.tracks; ++track) {
        const std::string name = trackName(track);
        if (bytes.size() - at < kChunkHeaderBytes) {
            error = name + "missing: the file ends " + atByte(bytes.size()) + ", " +
                    (at == bytes.size() ? "before its chunk header" : "inside its chunk header") + " (" +
                    std::to_string(header.tracks) + " tracks are announced)";
            return std::nullopt;
        }
        if (bytes.compare(at, 4, "MTrk") != 0) {
            error = name + "no MTrk chunk header " + atByte(at);
            return std::nullopt;
        }
        const std::uint32_t length = readBigEndian(bytes, at + 4, 4);
        const std::size_t left = bytes.size() - at - kChunkHeaderBytes;
        if (length > left) {
            error = name + "length runs past the end of the file: its chunk header " + atByte(at) + " gives " +
                    std::to_string(length) + " bytes, the file holds " + std::to_string(left) + " after it";
            return std::nullopt;
        }
        tracks.push_back({at + kChunkHeaderBytes, at + kChunkHeaderBytes + length});
        at += kChunkHeaderBytes + length;
    }
    return tracks;
}

// The events of one track, each handed to the visitor with its tick: channel messages packed,
// tempo changes in microseconds a beat. Running status carries across meta and sysex events, as
// writers that rely on it expect.
class TrackWalk {
public:
    TrackWalk(std::string_view bytes, const TrackSpan& span, unsigned track, std::string& error)
        : bytes_(bytes), at_(span.begin), end_(span.end), name_(trackName(track)), error_(error) {}

    template <typename Visitor>
    bool walk(Visitor& visitor) {
        std::uint64_t tick = 0;
        unsigned running = 0;
        while (at_ < end_) {
            const std::size_t deltaAt = at_;
            std::uint32_t delta = 0;
            if (!number(delta, "the delta time", deltaAt)) return false;
            tick += delta;
            if (at_ == end_) return fail("the track ends " + atByte(end_) + " after a delta time, with no event");
            const std::size_t eventAt = at_;
            unsigned status = byte(at_);
            if (status < 0x80) {
                if (running == 0)
                    return fail("a data byte (" + hex(status) + ") " + atByte(eventAt) +
                                " has no status byte before it");
                status = running;
            } else {
                ++at_;
            }
            if (status < 0xF0) {
                running = status;
                if (!channelMessage(visitor, tick, status, eventAt)) return false;
            } else if (status == 0xFF) {
                if (at_ == end_) return fail("the meta event " + atByte(eventAt) + " runs past the end of the track");
                const unsigned type = byte(at_++);
                std::uint32_t length = 0;
                if (!payload(length, "the meta event", eventAt)) return false;
                if (type == 0x2F) return true;  // End of Track: whatever follows in the chunk is not played
                if (type == 0x51) {
                    if (length != 3)
                        return fail("the tempo event " + atByte(eventAt) + " holds " + std::to_string(length) +
                                    " bytes, not 3");
                    visitor.tempo(tick, readBigEndian(bytes_, at_, 3));
                }
                at_ += length;
            } else if (status == 0xF0 || status == 0xF7) {
                std::uint32_t length = 0;
                if (!payload(length, "the sysex event", eventAt)) return false;
                at_ += length;
            } else {
                return fail("status byte " + hex(status) + " " + atByte(eventAt) + " has no place in a MIDI file");
            }
        }
        return fail("no End-of-Track event (the track ends " + atByte(end_) + ")");
    }

private:
    unsigned byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

    bool fail(const std::string& fault) {
        error_ = name_ + fault;
        return false;
    }

    // A variable-length number: at most four bytes of seven bits. `what` (an event's delta time
    // or length) and where it begins name it in a fault; the text is made only then.
    bool number(std::uint32_t& value, const char* what, std::size_t whatAt) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_ == end_) return fail(std::string(what) + " " + atByte(whatAt) + " runs past the end of the track");
            const unsigned next = byte(at_++);
            value = (value << 7) | (next & 0x7Fu);
            if ((next & 0x80u) == 0) return true;
        }
        return fail(std::string(what) + " " + atByte(whatAt) + " is longer than four bytes");
    }

    // The length of a meta or sysex event, whose data must lie within the track.
    bool payload(std::uint32_t& length, const char* event, std::size_t eventAt) {
        if (!number(length, (std::string(event) + "'s length").c_str(), eventAt)) return false;
        if (length > end_ - at_)
            return fail(std::string(event) + " " + atByte(eventAt) + " runs past the end of the track: it gives " +
                        std::to_string(length) + " bytes, " + std::to_string(end_ - at_) + " are left");
        return true;
    }

    template <typename Visitor>
    bool channelMessage(Visitor& visitor, std::uint64_t tick, unsigned status, std::size_t eventAt) {
        const unsigned kind = status & 0xF0u;
        const std::size_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (end_ - at_ < dataBytes)
            return fail("the channel message " + atByte(eventAt) + " runs past the end of the track");
        std::uint32_t packed = status;
        for (std::size_t i = 0; i < dataBytes; ++i) {
            const unsigned data = byte(at_ + i);
            if (data >= 0x80)
                return fail("the channel message " + atByte(eventAt) + " holds " + hex(data) + " " + atByte(at_ + i) +
                            " where a data byte (below 0x80) belongs");
            packed |= data << (8 * (i + 1));
        }
        at_ += dataBytes;
        visitor.message(tick, packed);
        return true;
    }

    std::string_view bytes_;
    std::size_t at_;
    std::size_t end_;
    std::string name_;
    std::string& error_;
};

struct Counter {
    std::size_t messages = 0;
    std::size_t tempos = 0;
    void message(std::uint64_t, std::uint32_t) { ++messages; }
    void tempo(std::uint64_t, std::uint32_t) { ++tempos; }
};

struct TempoChange {
    std::uint64_t tick = 0;
    std::uint32_t microsecondsPerBeat = 0;
};

// Messages with their tick in place of their time, until the tempo map turns one into the other.
struct Collector {
    std::vector<TimedMidiMessage>& messages;
    std::vector<TempoChange>& tempos;
    void message(std::uint64_t tick, std::uint32_t packed) { messages.push_back({static_cast<double>(tick), packed}); }
    void tempo(std::uint64_t tick, std::uint32_t microseconds) { tempos.push_back({tick, microseconds}); }
};

template <typename Visitor>
bool walkTracks(std::string_view bytes, const std::vector<TrackSpan>& tracks, Visitor& visitor, std::string& error) {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (!TrackWalk(bytes, tracks[i], static_cast<unsigned>(i + 1), error).walk(visitor)) return false;
    }
    return true;
}

// Ticks (sorted) to seconds, through the tempo changes of every track.
void applyTempoMap(std::vector<TimedMidiMessage>& messages, std::vector<TempoChange>& tempos, double ticksPerBeat) {
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    double segmentTick = 0.0;
    double segmentSeconds = 0.0;
    double secondsPerTick = kDefaultMicrosecondsPerBeat / 1e6 / ticksPerBeat;
    std::size_t next = 0;
    for (TimedMidiMessage& message : messages) {
        const double tick = message.seconds;
        for (; next < tempos.size() && static_cast<double>(tempos[next].tick) <= tick; ++next) {
            const auto changeTick = static_cast<double>(tempos[next].tick);
            segmentSeconds += (changeTick - segmentTick) * secondsPerTick;
            segmentTick = changeTick;
            secondsPerTick = tempos[next].microsecondsPerBeat / 1e6 / ticksPerBeat;
        }
        message.seconds = segmentSeconds + (tick - segmentTick) * secondsPerTick;
    }
}

}  // namespace

std::optional<MidiFileContents> parseMidiFile(const std::string& bytes, std::string& error) {
    const auto header = readHeader(bytes, error);
    if (!header) return std::nullopt;
    const auto tracks = findTracks(bytes, *header, error);
    if (!tracks) return std::nullopt;
    // A first walk checks every event and counts what the second keeps, so that nothing is kept
    // of a damaged file and what is kept is allocated once.
    Counter counter;
    if (!walkTracks(bytes, *tracks, counter, error)) return std::nullopt;

    MidiFileContents contents;
    std::vector<TempoChange> tempos;
    contents.messages.reserve(counter.messages);
    tempos.reserve(counter.tempos);
    Collector collector{contents.messages, tempos};
    walkTracks(bytes, *tracks, collector, error);

    // The tracks one after another, each in tick order: a stable sort merges them with the
    // earlier track first among events at one tick. One track is in order already.
    const auto byTick = [](const TimedMidiMessage& a, const TimedMidiMessage& b) { return a.seconds < b.seconds; };
    if (!std::is_sorted(contents.messages.begin(), contents.messages.end(), byTick))
        std::stable_sort(contents.messages.begin(), contents.messages.end(), byTick);
    if (header->smpte) {
        // The clock of an SMPTE division is absolute: tempo events do not change it.
        for (TimedMidiMessage& message : contents.messages) message.seconds /= header->ticksPerUnit;
    } else {
        applyTempoMap(contents.messages, tempos, header->ticksPerUnit);
    }
    if (!contents.messages.empty()) contents.lastMessageSeconds = contents.messages.back().seconds;
    return contents;
}
