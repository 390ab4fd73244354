// The real program `tarvessa --headless`: its errors, the saved settings, and instruments played
// end to end: a private JACK server, a JACK MIDI sender playing notes into our MIDI port,
// Nekobi-vst from the catalogue, and a recorder on what we play, through the JACK driver ("Asio")
// and through ALSA's jack PCM device ("Direct X"). The cases share one JACK server.
#include "platform/RegistryStore.h"
#include "tests/app/render/SmfBuilder.h"
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WavHeader.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDirectory;

const std::string kNekobiDir = "/usr/lib/vst";
const std::string kNekobi = "Nekobi-vst";
const std::string kJackDriver = "Asio JACK";
// A take on JACK holds the pairs the instrument plays into, the first here: not the driver's
// seven other pairs, which nothing plays into.
constexpr int kTakeChannels = 2;
const std::string kAlsaDevice = "Tarvessa test JACK output";

struct Result {
    int status;
    std::string output;  // standard output and error together
};

Result tarvessa(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVESSA_PROGRAM);
    Result result{};
    result.status = testsupport::runCommand(arguments, &result.output);
    return result;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file under a folder with its content: what "never written" is checked against.
std::string snapshot(const std::string& folder) {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) all += entry.path().string() + "\n" + readFile(entry.path().string()) + "\n";
    }
    return all;
}

// A catalogue, a user profile and a HOME of our own (ALSA reads its .asoundrc from HOME), in the
// environment the program inherits.
class PlayerEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(home.file(".asoundrc")) << "pcm.tarvessajack {\n"
                                                 "  type jack\n"
                                                 "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                                                 "}\n"
                                                 "pcm.tarvessaout {\n"
                                                 "  type plug\n"
                                                 "  slave.pcm \"tarvessajack\"\n"
                                                 "  hint { show on description \""
                                              << kAlsaDevice << "\" }\n}\n";
        ASSERT_EQ(tarvessa({"--add-instrument", kNekobi, kNekobiDir}).status, 0);
    }
    void saveSettings(const std::vector<std::pair<std::string, std::string>>& values) {
        const auto store = platform::openUserProfileStore("Belcano", "Tarvessa");
        for (const auto& [name, value] : values) ASSERT_TRUE(store->writeText("Settings", name, value));
    }

    TempDirectory catalogue;
    TempDirectory profile;
    TempDirectory home;
    testsupport::ScopedEnvironment catalogueDirs{"XDG_CONFIG_DIRS", catalogue.path()};
    testsupport::ScopedEnvironment configHome{"XDG_CONFIG_HOME", profile.path()};
    testsupport::ScopedEnvironment homeDir{"HOME", home.path()};
};

TEST_F(PlayerEnvironment, BadOptionsAndUnknownProtocolsAreNamedWithWhatIsAvailable) {
    TempDirectory files;
    std::ofstream(files.file("long.mid"), std::ios::binary) << rendertest::longNoteFile();
    const std::string take = files.file("take.wav");
    std::ofstream(take) << "an earlier take";
    const std::string pipe = files.file("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> mentions;
    };
    const Case cases[] = {
        {{"--latency", "0"}, 2, {"--latency", "'0'"}},
        {{"--knob-mode", "3"}, 2, {"--knob-mode", "0, 1 or 2"}},
        {{"--rate", "fast"}, 2, {"--rate", "'fast'"}},
        {{"--seconds", "1e10"}, 2, {"--seconds", "'1e10'"}},  // past what the run's clock holds
        {{"--instrument"}, 2, {"--instrument needs a value"}},
        {{"--loud"}, 2, {"unknown option '--loud'"}},
        {{"--tail", "1"}, 2, {"--tail goes with --play"}},
        // The file is read before anything is opened.
        {{"--play", "/nonexistent/song.mid"}, 1, {"/nonexistent/song.mid: cannot be opened"}},
        {{"--play", "/dev/zero"}, 1, {"/dev/zero: not a regular file (a character device)"}},
        {{"--play", files.file("long.mid")}, 1, {"the song lasts 279623 s", "over the limit of 86400 s"}},
        {{"--play", files.file("long.mid"), "--max-length", "1000", "--tail", "0"}, 1, {"limit of 1000 s"}},
        {{"--max-length", "60"}, 2, {"--max-length goes with --play"}},
        // So is the take's file: an earlier take is replaced only with --force, a FIFO never.
        {{"--record", take}, 1, {"cannot record into " + take + ": it already exists; --force replaces it"}},
        {{"--record", pipe, "--force"}, 1, {"cannot record into " + pipe + ": it is a FIFO, not a regular file"}},
        {{"--force"}, 2, {"--force goes with --record or --render"}},
        {{}, 1, {"no audio protocol", "\"Direct X\", \"Asio\""}},
        {{"--protocol", "Wasapi"}, 1, {"unknown audio protocol \"Wasapi\"", "\"Direct X\", \"Asio\""}},
        {{"--protocol", "Asio", "--driver", "Nope"}, 1, {"unknown driver \"Nope\"", "\"" + kJackDriver + "\""}},
        {{"--protocol", "Direct X", "--driver", "Nope"}, 1, {"unknown driver \"Nope\"", kAlsaDevice}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--headless"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Result result = tarvessa(arguments);
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(arguments) << "\n" << result.output;
        for (const std::string& text : c.mentions) {
            EXPECT_NE(result.output.find(text), std::string::npos) << text << " in\n" << result.output;
        }
    }
    EXPECT_EQ(readFile(take), "an earlier take");
}

class PlayerWithJack : public PlayerEnvironment {
protected:
    void SetUp() override {
        PlayerEnvironment::SetUp();
        ASSERT_TRUE(server.running()) << server.failure();
    }
    testsupport::JackServer& server = testsupport::sharedJackServer();
};

// For a case that stops and restarts its server: one of its own, so the shared one stays up.
class PlayerWithOwnJack : public PlayerEnvironment {
protected:
    void SetUp() override {
        PlayerEnvironment::SetUp();
        ASSERT_TRUE(server.running()) << server.failure();
    }
    testsupport::JackServer server{44100, 256};
};

TEST_F(PlayerEnvironment, DriverThatFailsToOpenEndsIt) {
    // A server name nobody runs, and no server started on demand.
    const testsupport::ScopedEnvironment noServer{"JACK_DEFAULT_SERVER", "tvtest-none-" + std::to_string(::getpid())};
    const testsupport::ScopedEnvironment noStart{"JACK_NO_START_SERVER", "1"};
    if (testsupport::runCommand({"jack_lsp"}) == 0) GTEST_SKIP() << "a JACK server answers under a name nobody runs";
    const Result result = tarvessa({"--headless", "--protocol", "Asio", "--driver", kJackDriver, "--seconds", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("driver \"" + kJackDriver + "\" could not be opened"), std::string::npos)
        << result.output;
}

TEST_F(PlayerWithJack, ListsProtocolsDriversPortsAndInstruments) {
    ChildProcess sequencer({"jack_midiseq", "keys", "44100", "0", "60", "1000"});
    ASSERT_TRUE(waitUntil(30s, [] { return testsupport::jackPortExists("keys:out"); }));
    const Result result = tarvessa({"--headless", "--list"});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const std::string& line :
         {std::string("protocol\tDirect X\n"), std::string("protocol\tAsio\n"), "driver\tAsio\t" + kJackDriver + "\n",
          "driver\tDirect X\t" + kAlsaDevice + "\n", "instrument\t" + kNekobi + "\t" + kNekobiDir + "\n"}) {
        EXPECT_NE(result.output.find(line), std::string::npos) << line << " in\n" << result.output;
    }
    EXPECT_NE(result.output.find("midi-in\tkeys:out"), std::string::npos) << result.output;
}

TEST_F(PlayerWithJack, UnknownAndBrokenInstrumentsEndItWithTheirError) {
    TempDirectory broken;
    std::ofstream(broken.file("Broken.so")) << "not a library";
    ASSERT_EQ(tarvessa({"--add-instrument", "Broken", broken.path()}).status, 0);
    const std::vector<std::string> jack{"--headless", "--protocol", "Asio", "--driver", kJackDriver, "--seconds", "5"};

    auto withInstrument = [&](const std::string& name) {
        std::vector<std::string> arguments = jack;
        arguments.insert(arguments.end(), {"--instrument", kNekobi, "--instrument", name});
        return tarvessa(arguments);
    };
    const Result unknown = withInstrument("Nekobi");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.output.find("unknown instrument \"Nekobi\""), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("\"" + kNekobi + "\""), std::string::npos) << unknown.output;

    const Result failing = withInstrument("broken");
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.output.find("\"Broken\" failed to load: Instrument DLL not found."), std::string::npos)
        << failing.output;
    // The loader's own words, as a line of the player's.
    EXPECT_NE(failing.output.find("tarvessa: could not load the instrument's library: "), std::string::npos)
        << failing.output;
    // The instrument that did load was reported with its slot before the failure.
    EXPECT_NE(failing.output.find("instrument\t" + kNekobi + "\tslot\t0\n"), std::string::npos) << failing.output;
}

TEST_F(PlayerWithJack, SavedSettingsAreAppliedAndNeverWritten) {
    saveSettings(
        {{"protocol", "Asio"}, {"driver", kJackDriver}, {"latency", "512"}, {"srate", "0"}, {"knobmode", "2"}});
    const std::string before = snapshot(profile.path());
    const Result result = tarvessa({"--headless", "--instrument", "nekobi-VST", "--seconds", "0.5"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("protocol\tAsio\ndriver\t" + kJackDriver + "\nrate\t44100\n"), std::string::npos)
        << result.output;
    // The JACK driver's block is the server's period: the saved latency does not change it.
    EXPECT_NE(result.output.find("latency\t256\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("instrument\t" + kNekobi + "\tslot\t0\n"), std::string::npos) << result.output;
    EXPECT_EQ(snapshot(profile.path()), before);

    // An option wins over its saved setting.
    const Result chosen =
        tarvessa({"--headless", "--protocol", "Direct X", "--driver", kAlsaDevice, "--seconds", "0.3"});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    EXPECT_NE(chosen.output.find("protocol\tDirect X\ndriver\t" + kAlsaDevice + "\n"), std::string::npos)
        << chosen.output;
    EXPECT_EQ(snapshot(profile.path()), before);
}

// ---- end to end ----

struct Onset {
    std::size_t at = 0;
    bool found = false;
};

Onset firstSound(const std::vector<float>& x, float threshold = 0.01f) {
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (std::fabs(x[n]) > threshold) return {n, true};
    }
    return {};
}

// Plays A4 (69, 440 Hz) and then A5 (81, 880 Hz), half a second each with half a second between,
// once the player is listening and the recorder has taken a stretch of silence, and checks what
// the player played. The recorder's frame count is the clock: it follows the server, not the
// machine's load.
// The program's children that run `program` (by its file name), by process id.
std::vector<int> childrenRunning(int parent, const std::string& program) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        int ppid = 0;
        // "pid (comm) state ppid ...": the command name is at most 15 characters.
        if (!(stat >> pid >> name >> state >> ppid) || ppid != parent) continue;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe.filename() == program) children.push_back(std::stoi(pid));
    }
    return children;
}

void playAndCheck(const std::vector<std::string>& playerArguments, const std::string& outputPort, bool verbose = false,
                  const std::vector<std::string>& saysAlso = {}, std::size_t instrumentHosts = 1) {
    TempDirectory logs;
    // Before the player starts, so that its port is one of the MIDI-in devices.
    miditest::JackTestSender keys("notes");
    ASSERT_TRUE(keys.ready());
    std::vector<std::string> argv{TARVESSA_PROGRAM};
    argv.insert(argv.end(), playerArguments.begin(), playerArguments.end());
    ChildProcess player(argv, logs.file("player.log"));

    JackRecorder recorder("recorder", 1, 8.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(waitUntil(30s, [&] { return recorder.connectFrom(outputPort, 0); }))
        << readFile(logs.file("player.log"));
    ASSERT_TRUE(waitUntil(30s, [&] { return !keys.connections().empty(); })) << readFile(logs.file("player.log"));
    recorder.start();
    const int rate = recorder.sampleRate();
    const auto frames = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const auto recordUntil = [&](std::size_t frame) {
        return waitUntil(30s, [&] { return recorder.frames() >= frame; });
    };
    // Where each note began in the recording, give or take the few cycles this thread took to
    // see its note sent; the output's latency is the same for both.
    std::size_t sentAt[2] = {};
    ASSERT_TRUE(recordUntil(frames(0.4)));
    for (const std::uint8_t key : {std::uint8_t{69}, std::uint8_t{81}}) {
        ASSERT_TRUE(keys.send({{0x90, key, 100}}));
        const std::size_t on = recorder.frames();
        sentAt[key == 81 ? 1 : 0] = on;
        ASSERT_TRUE(recordUntil(on + frames(0.5)));
        ASSERT_TRUE(keys.send({{0x80, key, 0}}));
        ASSERT_TRUE(recordUntil(recorder.frames() + frames(0.5)));
    }
    recorder.stop();
    // The instances' processes, while they play.
    EXPECT_EQ(childrenRunning(player.pid(), "tarvessa-instrument-host").size(), instrumentHosts);
    if (verbose) {
        ASSERT_TRUE(waitUntil(30s, [&] {
            return readFile(logs.file("player.log")).find("\ncpu\t0.") != std::string::npos;
        })) << readFile(logs.file("player.log"));
    }

    EXPECT_EQ(player.stop(SIGTERM), 0);
    const std::string log = readFile(logs.file("player.log"));
    EXPECT_NE(log.find("instrument\t" + kNekobi + "\tslot\t0\n"), std::string::npos) << log;
    for (const std::string& line : saysAlso) EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    // The CPU load once a second with --verbose, and none without it.
    EXPECT_EQ(log.find("\ncpu\t0.") != std::string::npos, verbose) << log;

    const std::vector<float> x = recorder.channel(0);
    const Onset first = firstSound(x);
    ASSERT_TRUE(first.found);
    // Silence before the first note: nothing above -80 dB for a good stretch, up to the note's
    // own attack just before it reaches the onset level.
    const Onset anything = firstSound(x, 1e-4f);
    EXPECT_GT(anything.at, frames(0.3)) << "the recording should begin silent";
    EXPECT_LT(first.at - anything.at, frames(0.02));

    const std::size_t window = frames(0.1);
    EXPECT_NEAR(testsupport::pitchOf(x, first.at + frames(0.05), window, rate), 440.0, 440.0 * 0.02);
    const std::size_t a5 = first.at + (sentAt[1] - sentAt[0]);
    EXPECT_NEAR(testsupport::pitchOf(x, a5 + frames(0.15), window, rate), 880.0, 880.0 * 0.02);
}

TEST_F(PlayerWithJack, PlaysNotesThroughTheJackDriver) {
    playAndCheck({"--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument", kNekobi, "--verbose"},
                 "Tarvessa:out_1", true);
}

// In a process of its own unless asked otherwise, on the command line or in the profile that
// the command line overrides.
TEST_F(PlayerWithJack, PlaysNotesWithTheInstrumentInAProcessOfItsOwn) {
    const std::vector<std::string> nekobi{"--headless", "--protocol",   "Asio", "--driver",
                                          kJackDriver,  "--instrument", kNekobi};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), nekobi.begin(), nekobi.end());
        return more;
    };
    playAndCheck(with({"--in-process"}), "Tarvessa:out_1", false, {}, 0);
    saveSettings({{"isolation", "0"}});
    playAndCheck(nekobi, "Tarvessa:out_1", false, {}, 0);
    playAndCheck(with({"--isolated"}), "Tarvessa:out_1", false, {}, 1);
}

// Two instruments whose processes fail as soon as they play, beside Nekobi: each is said once,
// with how it failed, Nekobi plays on, and the run ends with the status of a failure.
TEST_F(PlayerWithJack, AnInstrumentThatDiesOrHangsIsSaidOnceAndTheOthersPlayOn) {
    for (const char* faulty : {"TarvessaCrashesInProcess", "TarvessaHangsInProcess"})
        ASSERT_EQ(tarvessa({"--add-instrument", faulty, TARVESSA_PLUGIN_OUTPUT_DIR}).status, 0);
    TempDirectory logs;
    miditest::JackTestSender keys("notes");
    ASSERT_TRUE(keys.ready());
    ChildProcess player(
        {TARVESSA_PROGRAM, "--headless", "--isolated", "--protocol", "Asio", "--driver", kJackDriver, "--instrument",
         "TarvessaCrashesInProcess", "--instrument", kNekobi, "--instrument", "TarvessaHangsInProcess"},
        logs.file("player.log"));
    const auto log = [&] { return readFile(logs.file("player.log")); };
    const std::string died = "instrument \"TarvessaCrashesInProcess\" in slot 0 failed: killed by SIGSEGV";
    const std::string hung =
        "instrument \"TarvessaHangsInProcess\" in slot 2 failed: hung: no period answered for 2 s; the other "
        "instruments play on\n";
    ASSERT_TRUE(waitUntil(60s, [&] {
        const std::string text = log();
        return text.find(died) != std::string::npos && text.find(hung) != std::string::npos;
    })) << log();

    JackRecorder recorder("recorder", 1, 4.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(waitUntil(30s, [&] { return recorder.connectFrom("Tarvessa:out_1", 0); })) << log();
    ASSERT_TRUE(waitUntil(30s, [&] { return !keys.connections().empty(); })) << log();
    recorder.start();
    ASSERT_TRUE(
        waitUntil(30s, [&] { return recorder.frames() >= static_cast<std::size_t>(recorder.sampleRate()) / 5; }));
    ASSERT_TRUE(keys.send({{0x90, 69, 100}}));
    const std::size_t after = recorder.frames() + static_cast<std::size_t>(recorder.sampleRate()) / 2;
    ASSERT_TRUE(waitUntil(30s, [&] { return recorder.frames() >= after; }));
    recorder.stop();
    EXPECT_TRUE(firstSound(recorder.channel(0)).found) << "Nekobi fell silent with the failed instruments";

    EXPECT_EQ(player.stop(SIGTERM), 1) << log();
    const std::string text = log();
    // Once each, however long the failed ones stay failed.
    EXPECT_EQ(text.find(died), text.rfind(died)) << text;
    EXPECT_EQ(text.find(hung), text.rfind(hung)) << text;
    EXPECT_EQ(text.find("\"" + kNekobi + "\" in slot 1 failed"), std::string::npos) << text;
}

TEST_F(PlayerWithJack, PlaysNotesThroughAlsaDirectX) {
    playAndCheck({"--headless", "--protocol", "Direct X", "--driver", kAlsaDevice, "--instrument", kNekobi},
                 "tarvessa.*:out_000");
}

// --play: a file of our own, A4 and then A5 a second apart after a lead-in that lets the recorder
// connect, plays into the instrument at the file's times, and the run ends after its last note
// and the tail, by itself.
TEST_F(PlayerWithJack, PlaysAMidiFileInRealTimeAndEndsAfterIt) {
    using namespace rendertest;
    TempDirectory files;
    // 480 ticks a beat at 120 beats a minute: 960 ticks a second.
    std::ofstream(files.file("song.mid"), std::ios::binary) << smfFile(
        0, 480, {{tempoEvent(0, 500000), noteOn(1440, 69), noteOff(1920, 69), noteOn(2400, 81), noteOff(2880, 81)}});
    JackRecorder recorder("recorder", 1, 12.0);
    ASSERT_TRUE(recorder.ok());
    ChildProcess player({TARVESSA_PROGRAM, "--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument",
                         kNekobi, "--play", files.file("song.mid"), "--tail", "0.5"},
                        files.file("player.log"));
    ASSERT_TRUE(waitUntil(30s, [&] { return recorder.connectFrom("Tarvessa:out_1", 0); }))
        << readFile(files.file("player.log"));
    recorder.start();
    // 1.5 s of lead-in, 1.5 s of song, 0.5 s of tail: the run is over well within the limit.
    EXPECT_EQ(player.wait(30s), 0) << readFile(files.file("player.log"));
    recorder.stop();
    const std::string log = readFile(files.file("player.log"));
    EXPECT_NE(log.find("playing\t" + files.file("song.mid") + "\n"), std::string::npos) << log;

    const std::vector<float> x = recorder.channel(0);
    const int rate = recorder.sampleRate();
    const Onset first = firstSound(x);
    ASSERT_TRUE(first.found) << log;
    EXPECT_NEAR(testsupport::pitchOf(x, first.at + rate / 20, rate / 10, rate), 440.0, 440.0 * 0.02);
    // The second note a second after the first, give or take the file thread's wake-up: a few
    // periods, or some tens of milliseconds on a loaded machine where it cannot run in real time.
    const Onset second =
        firstSound(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(first.at + rate * 3 / 4), x.end()));
    ASSERT_TRUE(second.found);
    const std::size_t secondAt = first.at + static_cast<std::size_t>(rate * 3 / 4) + second.at;
    EXPECT_NEAR(static_cast<double>(secondAt - first.at) / rate, 1.0, 0.1);
    EXPECT_NEAR(testsupport::pitchOf(x, secondAt + rate / 20, rate / 10, rate), 880.0, 880.0 * 0.02);
}

// --record: notes from jack_midiseq (A4, then A5 a second later, over and over) through Nekobi;
// the WAV file holds the pair the instrument plays into at the server's rate, and the notes at
// their pitches.
TEST_F(PlayerWithJack, RecordsWhatItPlaysIntoAWavFile) {
    ChildProcess sequencer({"jack_midiseq", "recseq", "88200", "0", "69", "22050", "44100", "81", "22050"});
    ASSERT_TRUE(waitUntil(30s, [] { return testsupport::jackPortExists("recseq:out"); }));
    TempDirectory files;
    const std::string take = files.file("take.wav");
    const Result result = tarvessa({"--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument",
                                    kNekobi, "--record", take, "--seconds", "5"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("recording\t" + take + "\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("recorded\t" + take + "\t"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\tdropped\t0\n"), std::string::npos) << result.output;

    SF_INFO info{};
    SNDFILE* file = sf_open(take.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.samplerate, server.sampleRate());
    EXPECT_EQ(info.channels, kTakeChannels);
    EXPECT_GT(info.frames, 3 * info.samplerate);
    std::vector<float> left;
    for (sf_count_t n = 0; n < info.frames; ++n)
        left.push_back(interleaved[static_cast<std::size_t>(n * info.channels)]);

    const std::vector<double> pitches = testsupport::notePitches(left, info.samplerate);
    ASSERT_GE(pitches.size(), 3u) << "four seconds hold at least three whole notes";
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        // The sequence alternates: each note an octave from the one before.
        const bool a4 = std::fabs(pitches[i] / 440.0 - 1.0) < 0.02;
        const bool a5 = std::fabs(pitches[i] / 880.0 - 1.0) < 0.02;
        EXPECT_TRUE(a4 || a5) << "note " << i << ": " << pitches[i] << " Hz";
        if (i > 0) {
            EXPECT_NEAR(std::max(pitches[i], pitches[i - 1]) / std::min(pitches[i], pitches[i - 1]), 2.0, 0.05);
        }
    }
}

struct WavContents {
    bool opened = false;
    SF_INFO info{};
};

WavContents openWav(const std::string& path) {
    WavContents wav;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
    wav.opened = file != nullptr;
    if (file != nullptr) sf_close(file);
    return wav;
}

// kill -9 in the middle of a take: the file asked for is there, a 32-bit float WAV at the
// server's rate with the pair the instrument plays into, and holds at least what its header counted before the kill.
TEST_F(PlayerWithJack, AKilledRecordingLeavesTheTakeReadableUnderItsName) {
    TempDirectory files;
    TempDirectory logs;
    const std::string take = files.file("take.wav");
    ChildProcess player({TARVESSA_PROGRAM, "--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument",
                         kNekobi, "--record", take},
                        logs.file("player.log"));
    std::int64_t seen = 0;
    ASSERT_TRUE(waitUntil(30s, [&] {
        seen = testsupport::readWavHeader(take).dataFrames;
        return seen >= server.sampleRate();
    })) << readFile(logs.file("player.log"));
    player.stop(SIGKILL);
    EXPECT_FALSE(player.running());

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"take.wav"}) << "no other file, hidden or not";
    const WavContents wav = openWav(take);
    ASSERT_TRUE(wav.opened) << sf_strerror(nullptr);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(wav.info.samplerate, server.sampleRate());
    EXPECT_EQ(wav.info.channels, kTakeChannels);
    EXPECT_GE(testsupport::readWavHeader(take).dataFrames, seen);
    EXPECT_GE(wav.info.frames, seen);
}

// The server comes back at another rate in the middle of a take: what was recorded at the old
// rate stays whole in the file asked for, and the take goes on at the new rate in a file beside
// it, said on a line of its own; a file already there under the next name is left alone.
TEST_F(PlayerWithOwnJack, ARecordingGoesOnInAFileOfItsOwnWhenTheServerComesBackAtAnotherRate) {
    TempDirectory files;
    TempDirectory logs;
    const std::string take = files.file("take.wav");
    const std::string taken = files.file("take-2.wav");
    const std::string follower = files.file("take-3.wav");
    std::ofstream(taken) << "an earlier take";
    ChildProcess player(
        {TARVESSA_PROGRAM, "--headless", "--protocol", "Asio", "--driver", kJackDriver, "--record", take},
        logs.file("player.log"));
    const auto log = [&] { return readFile(logs.file("player.log")); };
    ASSERT_TRUE(waitUntil(30s, [&] { return testsupport::readWavHeader(take).dataFrames >= 22050; })) << log();

    ASSERT_TRUE(server.restart(48000));
    const std::string said = "recording\t" + follower + "\t48000 Hz\t" + std::to_string(kTakeChannels) + " channels\n";
    ASSERT_TRUE(waitUntil(30s, [&] { return log().find(said) != std::string::npos; })) << log();
    ASSERT_TRUE(waitUntil(30s, [&] { return testsupport::readWavHeader(follower).dataFrames >= 24000; })) << log();
    EXPECT_EQ(player.stop(SIGTERM), 0);
    EXPECT_NE(log().find("recorded\t" + take + "\t"), std::string::npos) << log();

    const WavContents first = openWav(take);
    ASSERT_TRUE(first.opened);
    EXPECT_EQ(first.info.samplerate, 44100);
    EXPECT_EQ(first.info.channels, kTakeChannels);
    EXPECT_GE(first.info.frames, 22050);
    const WavContents second = openWav(follower);
    ASSERT_TRUE(second.opened);
    EXPECT_EQ(second.info.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(second.info.samplerate, 48000);
    EXPECT_EQ(second.info.channels, kTakeChannels);
    EXPECT_GE(second.info.frames, 24000);
    EXPECT_EQ(readFile(taken), "an earlier take");
}

// A JACK server at a rate other than the saved one (PipeWire's 48000, a studio's 96000): the
// player opens at the server's rate and period, says so for what the command line asked, and
// the instrument plays at its pitch.
class PlayerWithJackAtItsOwnRate : public PlayerEnvironment, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        PlayerEnvironment::SetUp();
        ASSERT_TRUE(server.running());
        saveSettings({{"protocol", "Asio"}, {"driver", kJackDriver}, {"latency", "512"}, {"srate", "44100"}});
    }
    testsupport::JackServer server{GetParam(), 256};
};

TEST_P(PlayerWithJackAtItsOwnRate, SavedSettingsOpenAtTheServersRate) {
    const Result saved = tarvessa({"--headless", "--instrument", kNekobi, "--seconds", "0.3"});
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_NE(saved.output.find("rate\t" + std::to_string(GetParam()) + "\nlatency\t256\n"), std::string::npos)
        << saved.output;
    // Saved values are not requests of this run: nothing is said about them.
    EXPECT_EQ(saved.output.find("its own"), std::string::npos) << saved.output;

    const Result asked = tarvessa({"--headless", "--rate", "44100", "--latency", "256", "--seconds", "0.3"});
    EXPECT_EQ(asked.status, 0) << asked.output;
    EXPECT_NE(asked.output.find("plays at its own rate of " + std::to_string(GetParam()) + " Hz, not the 44100 Hz"),
              std::string::npos)
        << asked.output;
    // The latency asked for is the server's period: no word about it.
    EXPECT_EQ(asked.output.find("its own latency"), std::string::npos) << asked.output;
}

TEST_P(PlayerWithJackAtItsOwnRate, PlaysNotesAtTheirPitch) {
    playAndCheck({"--headless", "--instrument", kNekobi, "--latency", "1024"}, "Tarvessa:out_1", false,
                 {"rate\t" + std::to_string(GetParam()) + "\n",
                  "plays with its own latency of 256 frames, not the 1024 asked for"});
}

INSTANTIATE_TEST_SUITE_P(ServerRates, PlayerWithJackAtItsOwnRate, ::testing::Values(48000, 96000));

// A4 at its pitch in what our first output plays over the next seconds.
void expectA4From(const std::string& outputPort, const std::string& logPath) {
    JackRecorder recorder("recorder", 1, 4.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(waitUntil(10s, [&] { return recorder.connectFrom(outputPort, 0); })) << readFile(logPath);
    recorder.start();
    const int rate = recorder.sampleRate();
    ASSERT_TRUE(waitUntil(10s, [&] {
        const std::vector<float> x = recorder.channel(0);
        const Onset first = firstSound(x);
        return first.found && x.size() > first.at + static_cast<std::size_t>(0.3 * rate);
    })) << readFile(logPath);
    recorder.stop();
    const std::vector<float> x = recorder.channel(0);
    const Onset first = firstSound(x);
    const double a4 = testsupport::pitchOf(x, first.at + static_cast<std::size_t>(0.05 * rate),
                                           static_cast<std::size_t>(0.1 * rate), rate);
    EXPECT_NEAR(a4, 440.0, 440.0 * 0.02);
}

// The server is stopped while the player plays and started again, and so is the MIDI sender: the
// player says the driver stopped, opens it again, hears the sender again (connecting it only once
// its port is there), and plays on. (Nekobi
// takes its rate once, when it is opened: a server back at another rate is the window test's.)
TEST_F(PlayerWithOwnJack, AServerThatGoesAwayIsSaidAndPlayedThroughOnceItIsBack) {
    TempDirectory logs;
    auto sender = [](int rate) {
        // A4 for half a second, every second.
        auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
            "jack_midiseq", "keys", std::to_string(rate), "0", "69", std::to_string(rate / 2)});
        EXPECT_TRUE(waitUntil(10s, [] { return testsupport::jackPortExists("keys:out"); }));
        return process;
    };
    auto sequencer = sender(44100);
    ChildProcess player(
        {TARVESSA_PROGRAM, "--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument", kNekobi},
        logs.file("player.log"));
    expectA4From("Tarvessa:out_1", logs.file("player.log"));

    sequencer.reset();
    ASSERT_TRUE(server.restart());
    const std::string stopped = "driver \"" + kJackDriver + "\" stopped (error -302)";
    ASSERT_TRUE(waitUntil(10s, [&] { return readFile(logs.file("player.log")).find(stopped) != std::string::npos; }))
        << readFile(logs.file("player.log"));
    const std::string back = "driver \"" + kJackDriver + "\" plays again at 44100 Hz";
    ASSERT_TRUE(waitUntil(10s, [&] { return readFile(logs.file("player.log")).find(back) != std::string::npos; }))
        << readFile(logs.file("player.log"));
    // The sender comes back after the player: its port is connected once it is there.
    sequencer = sender(44100);
    expectA4From("Tarvessa:out_1", logs.file("player.log"));

    EXPECT_EQ(player.stop(SIGTERM), 0);
    const std::string log = readFile(logs.file("player.log"));
    // libjack's own complaints about the lost server are not shown without --verbose.
    EXPECT_EQ(log.find("JackSocketClientChannel"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot connect"), std::string::npos) << log;
    // While the sender was away the player asked for no connection to its missing port: each
    // such request is an error in the server's log.
    const std::string serverLog = readFile("/tmp/" + server.name() + ".log");
    EXPECT_EQ(serverLog.find("Unknown source port"), std::string::npos) << serverLog;
}

TEST_F(PlayerEnvironment, WithoutAJackServerOneLineOfOursSaysSoAndLibjackIsQuiet) {
    const testsupport::ScopedEnvironment noServer{"JACK_DEFAULT_SERVER", "tvtest-none-" + std::to_string(::getpid())};
    const testsupport::ScopedEnvironment noStart{"JACK_NO_START_SERVER", "1"};
    const Result quiet = tarvessa({"--headless", "--list"});
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_NE(quiet.output.find("tarvessa: no JACK server is running"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("Cannot connect to server"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("JackShmReadWritePtr"), std::string::npos) << quiet.output;

    const Result verbose = tarvessa({"--headless", "--list", "--verbose"});
    EXPECT_NE(verbose.output.find("libjack: Cannot connect to server"), std::string::npos) << verbose.output;

    const Result opening = tarvessa({"--headless", "--protocol", "Asio", "--driver", kJackDriver});
    EXPECT_EQ(opening.status, 1) << opening.output;
    EXPECT_NE(opening.output.find("tarvessa: no JACK server is running"), std::string::npos) << opening.output;
    EXPECT_EQ(opening.output.find("Cannot connect to server"), std::string::npos) << opening.output;
}

}  // namespace
