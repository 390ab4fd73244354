// `tarvessa --render` run as the real program: a song of our own with a tempo change in its
// middle, through a Debian instrument and the bundled one, lands in the WAV file at the frames
// and pitches its tempo map gives; damaged files are refused, named, and leave nothing behind.
#include "app/document/DocumentFormat.h"
#include "app/render/MidiFile.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/render/SmfBuilder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>
#include <sndfile.h>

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
// About a millisecond at kRate; a note may sound this many frames early or late and still pass.
constexpr int kSubBlock = 44;
constexpr int kDivision = 480;

// The ticks go into the file; onSeconds is worked out by hand, so the check does not lean on the
// program's own tempo arithmetic. Tick 2400 is four beats of half a second and one of a whole
// second: 2.0 + 1.0 = 3.0.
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

// The tempo changes go in the first track and the notes in the second, so a change has to act
// across tracks. trackChunk stores differences between ticks, so kNotes must stay in time order
// with no overlaps.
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

// Keeps only the first channel. A file that cannot be opened gives rate 0 and no samples.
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

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Waits up to two minutes. The output holds stdout and stderr together, so error text can be
// searched for in it.
ProgramRun tarvessa(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{TARVESSA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ProgramRun run;
    run.status = testsupport::runCommand(argv, &run.output, std::chrono::seconds(120));
    return run;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// program is started to read them.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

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
    // The render ends one tail second after the last note-off: 6.0 * 44100 = 264600 frames,
    // although the block size of 500 does not divide that.
    EXPECT_EQ(wav.left.size(), static_cast<std::size_t>(std::llround((kLastOffSeconds + 1.0) * kRate)));

    std::size_t searchFrom = 0;
    for (const Note& note : kNotes) {
        // An onset at 0.25 s is due at frame 11025, and the quiet window below then starts at
        // frame 10496. A note due before frame 529 would make that unsigned subtraction wrap.
        const auto due = static_cast<std::size_t>(std::llround(note.onSeconds * kRate));
        // The release of the note before has died away well before this one.
        EXPECT_LT(testsupport::rms(wav.left, due - 2 * kSubBlock - 441, due - 2 * kSubBlock), 1e-3)
            << "key " << note.key;
        // The search begins four sub-blocks early, so a note that starts too soon is caught.
        // searchFrom keeps it out of the stretch already measured for the previous note.
        const std::size_t onset = onsetAfter(wav.left, std::max(searchFrom, due - 4 * kSubBlock));
        EXPECT_LE(std::llabs(static_cast<long long>(onset) - static_cast<long long>(due)), kSubBlock)
            << instrument.name << " key " << note.key << ": due at frame " << due << ", sounds at " << onset;
        // Measured from a tenth of a second after the onset, still inside the note, as each lasts
        // half a second. The 3 percent allowed is about half a semitone, so a neighbouring key
        // fails.
        const double pitch = testsupport::pitchOf(wav.left, due + kRate / 10, kRate / 10, kRate);
        EXPECT_NEAR(pitch / frequencyOf(note.key), 1.0, 0.03)
            << instrument.name << " key " << note.key << ": " << pitch << " Hz";
        searchFrom = due + kRate / 10;
    }
}

// Test names may hold only letters, digits and underscores, so the hyphen in Nekobi-vst calls for
// a separate name.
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
    // With no tempo event the standard's default of 120 beats a minute applies: 480 ticks last
    // half a second, and the pitch is measured inside that.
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
    // Key 57 raised an octave is key 69, 440 Hz. Were the shift ignored, 220 Hz would give a ratio
    // of 0.5.
    EXPECT_NEAR(pitch / frequencyOf(69), 1.0, 0.03) << pitch << " Hz";
}

TEST(RenderRefuses, TruncatedTrackIsNamedAndNothingIsWritten) {
    TemporaryCatalogue catalogue{{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}};
    testsupport::TempDirectory dir;
    const std::string whole = song();
    // The last nine bytes are the final note-off (two bytes of delta time, three of message) and
    // the four-byte end of track. The chunk's length field still counts them.
    writeFile(dir.file("cut.mid"), whole.substr(0, whole.size() - 9));

    const ProgramRun run =
        tarvessa({"--render", dir.file("cut.mid"), "--instrument", "Tarvessa", "--out", dir.file("cut.wav")});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("track 2 of 2 is truncated"), std::string::npos) << run.output;
    // Not the file asked for, nor a half-file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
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
    // ESC ] 2 ; starts the sequence that sets a terminal's title and BEL ends it; the newline
    // would begin a line that looks like the program's own.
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

// The faults a damaged file can have, each named in the error.
TEST(MidiFileChecks, DamagedFilesNameTheirFault) {
    const std::string good = song();
    std::string type2 = good;
    // The format is the big-endian pair at bytes 8 and 9, after MThd and its length, so this sets
    // its low byte.
    type2[9] = 2;
    std::string badTrackName = good;
    // The header takes 14 bytes, so a search from there finds the first track: the file's second
    // chunk, but track 1 of 2.
    badTrackName.replace(good.find("MTrk", 14), 4, "XTrk");
    // Byte 30 is inside the first track, which runs from 14 to 40, so the next MTrk is the second
    // one. The header still promises two tracks.
    std::string oneTrackOfTwoMissing = good.substr(0, good.find("MTrk", 30));
    struct Case {
        const char* what;
        std::string bytes;
        const char* fault;
    };
    const std::vector<Case> cases = {
        {"not MIDI", "RIFF....WAVEfmt ", "does not begin with an MThd header"},
        {"type 2", type2, "type 2 is not played"},
        {"second chunk misnamed", badTrackName, "track 1 of 2 does not begin with an MTrk"},
        {"track missing", oneTrackOfTwoMissing, "track 2 of 2 is missing"},
        {"cut in a track", good.substr(0, good.size() - 3), "track 2 of 2 is truncated"},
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
