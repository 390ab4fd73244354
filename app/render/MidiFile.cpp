#include "app/render/MidiFile.h"

#include <smf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

std::uint32_t readBigEndian(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The header and every track chunk: present, named, and as long as they say.
bool checkChunks(const std::string& bytes, std::string& error) {
    if (bytes.size() < 14 || bytes.compare(0, 4, "MThd") != 0) {
        error = "not a standard MIDI file (it does not begin with an MThd header)";
        return false;
    }
    const std::uint32_t headerLength = readBigEndian(bytes, 4, 4);
    const std::uint32_t format = readBigEndian(bytes, 8, 2);
    const std::uint32_t tracks = readBigEndian(bytes, 10, 2);
    if (headerLength < 6 || 8 + static_cast<std::uint64_t>(headerLength) > bytes.size()) {
        error = "the MThd header is cut short";
        return false;
    }
    if (format > 1) {
        error = "MIDI file type " + std::to_string(format) + " is not played; only types 0 and 1 are";
        return false;
    }
    if (tracks == 0) {
        error = "the file has no tracks";
        return false;
    }
    if (format == 0 && tracks != 1) {
        error = "a type 0 file holds one track, this one says " + std::to_string(tracks);
        return false;
    }
    std::size_t at = 8 + headerLength;
    for (std::uint32_t track = 1; track <= tracks; ++track) {
        const std::string which = "track " + std::to_string(track) + " of " + std::to_string(tracks);
        if (at + 8 > bytes.size()) {
            error = which + " is missing: the file ends " +
                    (at == bytes.size() ? std::string("before it") : std::string("inside its chunk header"));
            return false;
        }
        if (bytes.compare(at, 4, "MTrk") != 0) {
            error = which + " does not begin with an MTrk chunk header";
            return false;
        }
        const std::uint32_t length = readBigEndian(bytes, at + 4, 4);
        const std::size_t left = bytes.size() - at - 8;
        if (length > left) {
            error = which + " is truncated: its header gives " + std::to_string(length) + " bytes, the file holds " +
                    std::to_string(left);
            return false;
        }
        at += 8 + length;
    }
    return true;
}

// libsmf says what it dislikes through GLib's log; the first such line is the fault's name.
struct GlibLogCapture {
    std::string first;
    GLogFunc previous = nullptr;
    gpointer previousData = nullptr;

    GlibLogCapture() { previous = g_log_set_default_handler(&GlibLogCapture::handle, this); }
    ~GlibLogCapture() { g_log_set_default_handler(previous, previousData); }
    GlibLogCapture(const GlibLogCapture&) = delete;
    GlibLogCapture& operator=(const GlibLogCapture&) = delete;

    static void handle(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
        auto* capture = static_cast<GlibLogCapture*>(self);
        if (capture->first.empty() && message != nullptr) capture->first = message;
    }
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

bool isChannelMessage(const smf_event_t* event) {
    if (event->midi_buffer_length < 1 || event->midi_buffer_length > 3) return false;
    const unsigned char status = event->midi_buffer[0];
    return status >= 0x80 && status < 0xF0;
}

}  // namespace

std::optional<MidiFileContents> parseMidiFile(const std::string& bytes, std::string& error) {
    if (!checkChunks(bytes, error)) return std::nullopt;
    std::unique_ptr<smf_t, SmfDeleter> smf;
    {
        GlibLogCapture log;
        smf.reset(smf_load_from_memory(bytes.data(), static_cast<int>(bytes.size())));
        if (!smf) {
            error = "the events cannot be read" + (log.first.empty() ? std::string() : ": " + log.first);
            return std::nullopt;
        }
    }
    MidiFileContents contents;
    smf_rewind(smf.get());
    // libsmf hands the events of all tracks merged by time.
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (!isChannelMessage(event)) continue;
        std::uint32_t packed = 0;
        for (int i = 0; i < event->midi_buffer_length; ++i)
            packed |= static_cast<std::uint32_t>(event->midi_buffer[i]) << (8 * i);
        contents.messages.push_back({event->time_seconds, packed});
    }
    std::stable_sort(contents.messages.begin(), contents.messages.end(),
                     [](const TimedMidiMessage& a, const TimedMidiMessage& b) { return a.seconds < b.seconds; });
    if (!contents.messages.empty()) contents.lastMessageSeconds = contents.messages.back().seconds;
    return contents;
}

std::optional<MidiFileContents> readMidiFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be opened";
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) {
        error = "cannot be read";
        return std::nullopt;
    }
    return parseMidiFile(bytes.str(), error);
}
