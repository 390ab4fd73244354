// `tarvessa --render` run as the real program: a song of our own with a tempo change in its
// middle, through a Debian instrument and the bundled one, lands in the WAV file at the frames
// and pitches its tempo map gives; damaged files are refused, named, and leave nothing behind.
#include "app/document/DocumentFormat.h"
#include "app/render/MidiFile.h"
#include "tests/app/render/RenderProgram.h"
#include "tests/app/render/SmfBuilder.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace rendertest;
using instrumenttest::TemporaryCatalogue;

namespace {

constexpr int kRate = 44100;
constexpr int kSubBlock = 44;
constexpr int kDivision = 480;

struct Note {
    std::uint32_t onTick;
    std::uint32_t offTick;
    int key;
    double onSeconds;  // what the tempo map makes of onTick
};

// 120 beats a minute for four beats (two seconds), then 60: the notes after the change land a
// second later per beat than they would without it.
const std::vector<Note> kNotes = {
    {240, 720, 57, 0.25},
    {1200, 1680, 64, 1.25},
    {2400, 2640, 69, 3.0},
    {3120, 3360, 60, 4.5},
};
constexpr double kLastOffSeconds = 5.0;

std::string song() {
    std::vector<SmfEvent> tempo{tempoEvent(0, 500000), tempoEvent(1920, 1000000)};
    std::vector<SmfEvent> notes;
    for (const Note& note : kNotes) {
        notes.push_back(noteOn(note.onTick, note.key));
        notes.push_back(noteOff(note.offTick, note.key));
    }
    return smfFile(1, kDivision, {tempo, notes});
}

double frequencyOf(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

struct Wav {
    int channels = 0;
    int rate = 0;
    std::vector<float> left;
};

Wav readWav(const std::string& path) {
    Wav wav;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return wav;
    wav.channels = info.channels;
    wav.rate = info.samplerate;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    for (sf_count_t n = 0; n < info.frames; ++n)
        wav.left.push_back(interleaved[static_cast<std::size_t>(n * info.channels)]);
    return wav;
}

// The first frame from `from` on whose sample stands out of the silence before it.
std::size_t onsetAfter(const std::vector<float>& x, std::size_t from) {
    for (std::size_t n = from; n < x.size(); ++n) {
        if (std::fabs(x[n]) > 1e-3f) return n;
    }
    return x.size();
}

struct Instrument {
    const char* name;
    std::string dir;
};

class RenderSong : public ::testing::TestWithParam<Instrument> {};

}  // namespace

TEST_P(RenderSong, NotesSoundAtTheirTempoMapFramesAndPitches) {
    const Instrument instrument = GetParam();
    if (!std::filesystem::exists(instrument.dir + "/" + instrument.name + ".so"))
        GTEST_SKIP() << instrument.name << " is not installed";
    TemporaryCatalogue catalogue{{instrument.name, instrument.dir}};
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), song());

    const ProgramRun run = tarvessa({"--render", dir.file("song.mid"), "--instrument", instrument.name, "--out",
                                     dir.file("song.wav"), "--tail", "1", "--block", "500"});
    ASSERT_EQ(run.status, 0) << run.output;
    const Wav wav = readWav(dir.file("song.wav"));
    ASSERT_EQ(wav.rate, kRate);
    ASSERT_GE(wav.channels, 2);
    EXPECT_EQ(wav.left.size(), static_cast<std::size_t>(std::llround((kLastOffSeconds + 1.0) * kRate)));

    std::size_t searchFrom = 0;
    for (const Note& note : kNotes) {
        const auto due = static_cast<std::size_t>(std::llround(note.onSeconds * kRate));
        // The release of the note before has died away well before this one.
        EXPECT_LT(testsupport::rms(wav.left, due - 2 * kSubBlock - 441, due - 2 * kSubBlock), 1e-3)
            << "key " << note.key;
        const std::size_t onset = onsetAfter(wav.left, std::max(searchFrom, due - 4 * kSubBlock));
        EXPECT_LE(std::llabs(static_cast<long long>(onset) - static_cast<long long>(due)), kSubBlock)
            << instrument.name << " key " << note.key << ": due at frame " << due << ", sounds at " << onset;
        const double pitch = testsupport::pitchOf(wav.left, due + kRate / 10, kRate / 10, kRate);
        EXPECT_NEAR(pitch / frequencyOf(note.key), 1.0, 0.03)
            << instrument.name << " key " << note.key << ": " << pitch << " Hz";
        searchFrom = due + kRate / 10;
    }
}

INSTANTIATE_TEST_SUITE_P(Instruments, RenderSong,
                         ::testing::Values(Instrument{"Nekobi-vst", "/usr/lib/vst"},
                                           Instrument{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}),
                         [](const auto& parameter) {
                             return std::string(parameter.param.name == std::string("Tarvessa") ? "Bundled" : "Nekobi");
                         });

// A document plays its instrument with the window's settings it keeps: an octave up here.
TEST(RenderDocument, TheDocumentsInstrumentPlaysWithItsSettings) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), smfFile(0, kDivision, {{noteOn(0, 57), noteOff(480, 57)}}));
    StandaloneDocument document;
    document.instrumentName = "Tarvessa";
    document.octaveShift = 1;
    writeFile(dir.file("up.tavdoc"), encodeDocument(document));

    const ProgramRun run = tarvessa({"--render", dir.file("song.mid"), "--document", dir.file("up.tavdoc"), "--out",
                                     dir.file("up.wav"), "--tail", "0.5"});
    ASSERT_EQ(run.status, 0) << run.output;
    const Wav wav = readWav(dir.file("up.wav"));
    const double pitch = testsupport::pitchOf(wav.left, kRate / 10, kRate / 10, kRate);
    EXPECT_NEAR(pitch / frequencyOf(69), 1.0, 0.03) << pitch << " Hz";
}

TEST(RenderRefuses, TruncatedTrackIsNamedAndNothingIsWritten) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::TempDirectory dir;
    const std::string whole = song();
    writeFile(dir.file("cut.mid"), whole.substr(0, whole.size() - 9));

    const ProgramRun run =
        tarvessa({"--render", dir.file("cut.mid"), "--instrument", "Tarvessa", "--out", dir.file("cut.wav")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("track 2: length runs past the end of the file"), std::string::npos) << run.output;
    // Not the file asked for, nor a half-file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// Inputs that would hang the program, fill its memory or its disk, or kill it: each refused with
// what is wrong, quickly, and nothing is written.
TEST(RenderRefuses, HostileInputsAreNamedAndNothingIsWritten) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::TempDirectory in;
    testsupport::TempDirectory out;
    writeFile(in.file("wave.mid"), "RIFF....WAVEfmt ");
    ASSERT_EQ(::mkfifo(in.file("fifo.mid").c_str(), 0600), 0);  // no writer: a read would wait for ever
    std::filesystem::create_directory(in.file("folder.mid"));
    // Sparse: as large as it claims without taking the disk.
    writeFile(in.file("huge.mid"), smfFile(0, kDivision, {{noteOn(0, 60), noteOff(480, 60)}}));
    std::filesystem::resize_file(in.file("huge.mid"), kMaxMidiFileBytes + 1);
    writeFile(in.file("endless.mid"), smfFileOfTrackBytes(kDivision, std::string("\x00\x90\x3C\x64", 4)));
    writeFile(in.file("long.mid"), longNoteFile());
    // One beat a second and one tick a beat: 2^28 seconds, which at 768 kHz takes petabytes.
    writeFile(in.file("vast.mid"), smfFile(0, 1, {{tempoEvent(0, 1000000), noteOn(0, 60), noteOff(0x0FFFFFFF, 60)}}));

    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::vector<std::string> mentions;
    };
    const std::vector<Case> cases = {
        {in.file("wave.mid"), {}, {"not a MIDI file (no MThd header)"}},
        {"/dev/zero", {}, {"not a regular file (a character device)"}},
        {in.file("fifo.mid"), {}, {"not a regular file (a FIFO)"}},
        {in.file("folder.mid"), {}, {"not a regular file (a folder)"}},
        {in.file("huge.mid"), {}, {"too large for a MIDI file: " + std::to_string(kMaxMidiFileBytes + 1) + " bytes"}},
        {in.file("endless.mid"), {}, {"track 1: no End-of-Track event (the track ends at byte 26)"}},
        {in.file("long.mid"),
         {},
         {"the song lasts 279623 s (77.7 hours)", "over the limit of 86400 s", "--max-length"}},
        {in.file("long.mid"), {"--max-length", "3600", "--tail", "0"}, {"lasts 279621 s", "limit of 3600 s"}},
        {in.file("vast.mid"),
         {"--max-length", "1000000000", "--rate", "768000"},
         {"cannot be written: the render needs", "MB and the disk of " + out.path() + " has"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--render", c.file,  "--instrument",
                                           "Tarvessa", "--out", out.file("song.wav")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = tarvessa(arguments);
        EXPECT_EQ(run.status, 1) << c.file << ": " << run.output;
        for (const std::string& text : c.mentions)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.file << ": " << text << " in\n" << run.output;
        EXPECT_NE(run.output.find("nothing was written"), std::string::npos) << c.file << ": " << run.output;
        EXPECT_TRUE(std::filesystem::is_empty(out.path())) << c.file;
    }
}

TEST(RenderMaxLength, RaisingTheLimitRendersTheLongerSong) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), song());
    const std::vector<std::string> render{"--render", dir.file("song.mid"), "--instrument", "Tarvessa",
                                          "--out",    dir.file("song.wav"), "--tail",       "1"};
    auto with = [&](const char* seconds) {
        std::vector<std::string> arguments = render;
        arguments.insert(arguments.end(), {"--max-length", seconds});
        return tarvessa(arguments);
    };
    const ProgramRun refused = with("5.5");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("the song lasts 6 s"), std::string::npos) << refused.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("song.wav")));

    const ProgramRun rendered = with("6.5");
    ASSERT_EQ(rendered.status, 0) << rendered.output;
    EXPECT_EQ(readWav(dir.file("song.wav")).left.size(), static_cast<std::size_t>((kLastOffSeconds + 1.0) * kRate));
}

TEST(RenderRefuses, UnknownInstrumentWritesNothing) {
    TemporaryCatalogue catalogue;
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), song());
    const ProgramRun run =
        tarvessa({"--render", dir.file("song.mid"), "--instrument", "Nowhere", "--out", dir.file("song.wav")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("unknown instrument \"Nowhere\""), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir.file("song.wav")));
}

// A document's instrument name is the document's: on the terminal its control characters show
// escaped, so it can neither end the line nor drive the terminal.
TEST(RenderRefuses, ADocumentsUnknownInstrumentIsNamedEscaped) {
    TemporaryCatalogue catalogue;
    testsupport::TempDirectory dir;
    writeFile(dir.file("song.mid"), song());
    StandaloneDocument document;
    document.instrumentName = "Evil\x1b]2;title\x07\nfake line";
    writeFile(dir.file("evil.tavdoc"), encodeDocument(document));
    const ProgramRun run =
        tarvessa({"--render", dir.file("song.mid"), "--document", dir.file("evil.tavdoc"), "--out", dir.file("e.wav")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("unknown instrument \"Evil\\x1b]2;title\\x07\\nfake line\""), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.wav")));
}

// The faults a damaged file can have, each named in the error with where it lies. A one-track
// file's events begin at byte 22, after the MThd chunk and the track's chunk header.
TEST(MidiFileChecks, DamagedFilesNameTheirFault) {
    const std::string good = song();
    std::string type2 = good;
    type2[9] = 2;
    std::string badTrackName = good;
    badTrackName.replace(good.find("MTrk", 14), 4, "XTrk");
    std::string oneTrackOfTwoMissing = good.substr(0, good.find("MTrk", 30));
    std::string longHeader = good;
    longHeader[6] = 0x10;
    const std::string endOfTrack("\x00\xFF\x2F\x00", 4);
    auto track = [&](const std::string& events) { return smfFileOfTrackBytes(kDivision, events); };
    struct Case {
        const char* what;
        std::string bytes;
        const char* fault;
    };
    const std::vector<Case> cases = {
        {"empty", "", "not a MIDI file (no MThd header)"},
        {"not MIDI", "RIFF....WAVEfmt ", "not a MIDI file (no MThd header)"},
        {"header cut", "MThd\x00\x00", "the MThd header is cut short"},
        {"header length past the end", longHeader, "the MThd header is cut short: it gives a length of 4102"},
        {"type 2", type2, "type 2 is not played"},
        {"division 0", smfFileOfTrackBytes(0, endOfTrack), "division 0"},
        {"SMPTE of 23 frames", smfFileOfTrackBytes(0xE928, endOfTrack), "SMPTE division of 23 frames a second"},
        {"SMPTE of no ticks", smfFileOfTrackBytes(0xE700, endOfTrack), "SMPTE division of 0 ticks a frame"},
        {"second chunk misnamed", badTrackName, "track 1: no MTrk chunk header at byte 14"},
        {"track missing", oneTrackOfTwoMissing, "track 2: missing: the file ends"},
        {"cut in a track", good.substr(0, good.size() - 3), "track 2: length runs past the end of the file"},
        {"no End of Track", track(std::string("\x00\x90\x3C\x64", 4)),
         "track 1: no End-of-Track event (the track ends at byte 26)"},
        {"a note with no status", track(std::string("\x00\x3C\x64", 3) + endOfTrack),
         "track 1: a data byte (0x3C) at byte 23 has no status byte before it"},
        {"meta past the track's end", track(std::string("\x00\xFF\x01\x10", 4) + "abc"),
         "track 1: the meta event at byte 23 runs past the end of the track: it gives 16 bytes, 3 are left"},
        {"sysex past the track's end", track(std::string("\x00\xF0\x05\x01", 4)),
         "track 1: the sysex event at byte 23 runs past the end of the track"},
        {"overlong delta time", track("\xFF\xFF\xFF\xFF\x7F" + endOfTrack),
         "track 1: the delta time at byte 22 is longer than four bytes"},
        {"note cut by the track's end", track(std::string("\x00\x90\x3C", 3)),
         "track 1: the channel message at byte 23 runs past the end of the track"},
        {"status byte in a note", track(std::string("\x00\x90\x3C\x90", 4) + endOfTrack),
         "track 1: the channel message at byte 23 holds 0x90 at byte 25 where a data byte"},
        {"tempo of two bytes", track(std::string("\x00\xFF\x51\x02\x07\xA1", 6) + endOfTrack),
         "track 1: the tempo event at byte 23 holds 2 bytes, not 3"},
        {"system common status", track(std::string("\x00\xF4", 2) + endOfTrack),
         "track 1: status byte 0xF4 at byte 23"},
        {"delta time with no event", track(std::string("\x00\x90\x3C\x64\x10", 5)),
         "track 1: the track ends at byte 27 after a delta time, with no event"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseMidiFile(c.bytes, error).has_value()) << c.what;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    const auto contents = parseMidiFile(good, error);
    ASSERT_TRUE(contents.has_value()) << error;
    EXPECT_NEAR(contents->lastMessageSeconds, kLastOffSeconds, 1e-9);
}

// What the reader makes of each kind of event: channel messages packed as a port hands them on,
// at their times; everything else only changes the times or is skipped.
TEST(MidiFileChecks, EventsAreReadAtTheirTimes) {
    const std::string endOfTrack("\x00\xFF\x2F\x00", 4);
    const std::string text("\x00\xFF\x01\x02hi", 6);
    const std::string timeSignature("\x00\xFF\x58\x04\x03\x02\x18\x08", 8);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<TimedMidiMessage> messages;
    };
    const std::vector<Case> cases = {
        // 96 ticks a beat at 120 beats a minute: 192 ticks a second. A program change has one data
        // byte; running status carries across the meta and sysex events between.
        {"running status",
         smfFileOfTrackBytes(96, std::string("\x00\xC0\x05\x00\x90\x3C\x64", 7) + text + timeSignature +
                                     std::string("\x00\xF0\x02\x7E\xF7\x60\x3E\x64\x60\x3C\x00", 11) + endOfTrack),
         {{0.0, 0x05C0}, {0.0, 0x643C90}, {0.5, 0x643E90}, {1.0, 0x003C90}}},
        // The tempo map of the first track times the second; events at one tick keep track order.
        {"tempo in another track",
         smfFile(1, 480, {{tempoEvent(480, 1000000), noteOn(960, 62)}, {noteOn(480, 60), noteOn(960, 61)}}),
         {{0.5, 0x643C90}, {1.5, 0x643E90}, {1.5, 0x643D90}}},
        // 25 frames of 40 ticks: a thousand ticks a second, whatever tempo is given.
        {"SMPTE division",
         smfFile(0, 0xE728, {{tempoEvent(0, 1000000), noteOn(500, 60), noteOff(1250, 60)}}),
         {{0.5, 0x643C90}, {1.25, 0x003C80}}},
        {"29.97 frames", smfFile(0, 0xE302, {{noteOn(60000, 60)}}), {{1001.0, 0x643C90}}},
        // The chunk goes on after End of Track: what follows is not played.
        {"bytes after End of Track",
         smfFileOfTrackBytes(96, std::string("\x00\x90\x3C\x64", 4) + endOfTrack + std::string("\x00\x90\x3D\x64", 4)),
         {{0.0, 0x643C90}}},
        {"no notes", smfFile(0, 96, {{tempoEvent(0, 400000)}}), {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto contents = parseMidiFile(c.bytes, error);
        ASSERT_TRUE(contents.has_value()) << c.what << ": " << error;
        ASSERT_EQ(contents->messages.size(), c.messages.size()) << c.what;
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            EXPECT_NEAR(contents->messages[i].seconds, c.messages[i].seconds, 1e-9) << c.what << " #" << i;
            EXPECT_EQ(contents->messages[i].message, c.messages[i].message) << c.what << " #" << i;
        }
        EXPECT_EQ(contents->lastMessageSeconds, c.messages.empty() ? 0.0 : c.messages.back().seconds) << c.what;
    }
}

// A million notes, each a tick long: read whole (the time it takes is measured by
// bench/render's MidiFileBench, not here).
TEST(MidiFileChecks, AMillionNotesAreRead) {
    constexpr int kMillion = 1000000;
    std::string error;
    const auto contents = parseMidiFile(manyNotesFile(kMillion), error);
    ASSERT_TRUE(contents.has_value()) << error;
    ASSERT_EQ(contents->messages.size(), 2u * kMillion);
    // 960 ticks a second at the default 120 beats a minute.
    EXPECT_NEAR(contents->lastMessageSeconds, (2.0 * kMillion - 1) / 960.0, 1e-6);
    EXPECT_EQ(contents->messages.back().message, static_cast<std::uint32_t>(0x90 | (36 + (kMillion - 1) % 48) << 8));
}
