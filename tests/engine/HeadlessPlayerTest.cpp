// The real program `tarvessa --headless`: its errors, the saved settings, and instruments played
// end to end: a private JACK server, jack_midiseq playing notes into our MIDI port, Nekobi-vst
// from the catalogue, and a recorder on what we play, through the JACK driver ("Asio") and
// through ALSA's jack PCM device ("Direct X").
#include "ChildProcess.h"
#include "DriverTestHelpers.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "RegistryStore.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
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
        for (const char* name : {"XDG_CONFIG_DIRS", "XDG_CONFIG_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_CONFIG_DIRS", catalogue.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", profile.path().c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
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
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    void saveSettings(const std::vector<std::pair<std::string, std::string>>& values) {
        const auto store = platform::openUserProfileStore("Belcano", "Tarvessa");
        for (const auto& [name, value] : values) ASSERT_TRUE(store->writeText("Settings", name, value));
    }

    TempDirectory catalogue;
    TempDirectory profile;
    TempDirectory home;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PlayerEnvironment, BadOptionsAndUnknownProtocolsAreNamedWithWhatIsAvailable) {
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
}

class PlayerWithJack : public PlayerEnvironment {
protected:
    void SetUp() override {
        PlayerEnvironment::SetUp();
        ASSERT_TRUE(server.running());
    }
    testsupport::JackServer server{44100, 256};
};

TEST_F(PlayerWithJack, DriverThatFailsToOpenEndsIt) {
    server.stop();
    if (testsupport::runCommand({"jack_lsp"}) == 0) GTEST_SKIP() << "another JACK server answers under our server's name";
    const Result result = tarvessa({"--headless", "--protocol", "Asio", "--driver", kJackDriver, "--seconds", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("driver \"" + kJackDriver + "\" could not be opened"), std::string::npos)
        << result.output;
}

TEST_F(PlayerWithJack, ListsProtocolsDriversPortsAndInstruments) {
    ChildProcess sequencer({"jack_midiseq", "keys", "44100", "0", "60", "1000"});
    ASSERT_TRUE(waitUntil(10s, [] { return testsupport::jackPortExists("keys:out"); }));
    const Result result = tarvessa({"--headless", "--list"});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const std::string& line : {std::string("protocol\tDirect X\n"), std::string("protocol\tAsio\n"),
                                    "driver\tAsio\t" + kJackDriver + "\n", "driver\tDirect X\t" + kAlsaDevice + "\n",
                                    "instrument\t" + kNekobi + "\t" + kNekobiDir + "\n"}) {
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
    // The instrument that did load was reported with its slot before the failure.
    EXPECT_NE(failing.output.find("instrument\t" + kNekobi + "\tslot\t0\n"), std::string::npos) << failing.output;
}

TEST_F(PlayerWithJack, SavedSettingsAreAppliedAndNeverWritten) {
    saveSettings({{"protocol", "Asio"}, {"driver", kJackDriver}, {"latency", "512"}, {"srate", "0"}, {"knobmode", "2"}});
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
    const Result chosen = tarvessa({"--headless", "--protocol", "Direct X", "--driver", kAlsaDevice, "--seconds", "0.3"});
    EXPECT_EQ(chosen.status, 0) << chosen.output;
    EXPECT_NE(chosen.output.find("protocol\tDirect X\ndriver\t" + kAlsaDevice + "\n"), std::string::npos)
        << chosen.output;
    EXPECT_EQ(snapshot(profile.path()), before);
}

// ---- end to end ----

// The fundamental of a stretch of a recording, by the first strong peak of its autocorrelation.
double fundamental(const std::vector<float>& x, std::size_t from, std::size_t length, double rate) {
    const auto minLag = static_cast<std::size_t>(rate / 2000.0);
    const auto maxLag = static_cast<std::size_t>(rate / 60.0);
    std::vector<double> correlation(maxLag + 1, 0.0);
    double best = 0.0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (std::size_t n = from; n < from + length; ++n) sum += static_cast<double>(x[n]) * x[n + lag];
        correlation[lag] = sum;
        best = std::max(best, sum);
    }
    for (std::size_t lag = minLag + 1; lag < maxLag; ++lag) {
        if (correlation[lag] >= 0.85 * best && correlation[lag] >= correlation[lag - 1] &&
            correlation[lag] >= correlation[lag + 1]) {
            // Parabolic interpolation between the neighbouring lags.
            const double a = correlation[lag - 1], b = correlation[lag], c = correlation[lag + 1];
            const double offset = (a - c) / (2.0 * (a - 2.0 * b + c));
            return rate / (static_cast<double>(lag) + offset);
        }
    }
    return 0.0;
}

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

// jack_midiseq loops 8 s: A4 (69, 440 Hz) at 4 s and A5 (81, 880 Hz) at 5 s, half a second
// each, in frames of the server's rate. The player and the recorder are up well before 4 s, so
// the recording begins silent.
std::vector<std::string> sequenceAt(int rate) {
    auto frames = [rate](double seconds) { return std::to_string(static_cast<long>(seconds * rate)); };
    return {"jack_midiseq", "keys", frames(8.0), frames(4.0), "69", frames(0.5), frames(5.0), "81", frames(0.5)};
}

void playAndCheck(const std::vector<std::string>& playerArguments, const std::string& outputPort,
                  bool verbose = false, int serverRate = 44100, const std::vector<std::string>& saysAlso = {}) {
    TempDirectory logs;
    ChildProcess sequencer(sequenceAt(serverRate));
    const auto sequenceStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil(10s, [] { return testsupport::jackPortExists("keys:out"); }));
    std::vector<std::string> argv{TARVESSA_PROGRAM};
    argv.insert(argv.end(), playerArguments.begin(), playerArguments.end());
    ChildProcess player(argv, logs.file("player.log"));

    JackRecorder recorder("recorder", 1, 8.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(waitUntil(5s, [&] { return recorder.connectFrom(outputPort, 0); }))
        << readFile(logs.file("player.log"));
    recorder.start();
    const auto recordingDelay =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sequenceStart);
    const int rate = recorder.sampleRate();
    // Until A5 has sounded for a while (5.4 s after the sequencer began).
    ASSERT_TRUE(waitUntil(10s, [&] {
        const std::vector<float> x = recorder.channel(0);
        const Onset first = firstSound(x);
        return first.found && x.size() > first.at + static_cast<std::size_t>(1.5 * rate);
    })) << readFile(logs.file("player.log"));
    recorder.stop();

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
    EXPECT_GT(anything.at, static_cast<std::size_t>(0.3 * rate))
        << "the recording should begin silent; it began " << recordingDelay.count() << " ms after the sequencer";
    EXPECT_LT(first.at - anything.at, static_cast<std::size_t>(0.02 * rate));

    const auto window = static_cast<std::size_t>(0.1 * rate);
    const double a4 = fundamental(x, first.at + static_cast<std::size_t>(0.05 * rate), window, rate);
    const double a5 = fundamental(x, first.at + static_cast<std::size_t>(1.05 * rate), window, rate);
    EXPECT_NEAR(a4, 440.0, 440.0 * 0.02);
    EXPECT_NEAR(a5, 880.0, 880.0 * 0.02);
}

TEST_F(PlayerWithJack, PlaysNotesThroughTheJackDriver) {
    playAndCheck({"--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument", kNekobi, "--verbose"},
                 "Tarvessa:out_1", true);
}

TEST_F(PlayerWithJack, PlaysNotesThroughAlsaDirectX) {
    playAndCheck({"--headless", "--protocol", "Direct X", "--driver", kAlsaDevice, "--instrument", kNekobi},
                 "tarvessa.*:out_000");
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
    playAndCheck({"--headless", "--instrument", kNekobi, "--latency", "1024"}, "Tarvessa:out_1", false, GetParam(),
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
    const double a4 = fundamental(x, first.at + static_cast<std::size_t>(0.05 * rate),
                                  static_cast<std::size_t>(0.1 * rate), rate);
    EXPECT_NEAR(a4, 440.0, 440.0 * 0.02);
}

// The server is stopped while the player plays and started again, and so is the MIDI sender: the
// player says the driver stopped, opens it again, hears the sender again, and plays on. (Nekobi
// takes its rate once, when it is opened: a server back at another rate is the window test's.)
TEST_F(PlayerWithJack, AServerThatGoesAwayIsSaidAndPlayedThroughOnceItIsBack) {
    TempDirectory logs;
    auto sender = [](int rate) {
        // A4 for half a second, every second.
        auto process = std::make_unique<ChildProcess>(std::vector<std::string>{
            "jack_midiseq", "keys", std::to_string(rate), "0", "69", std::to_string(rate / 2)});
        EXPECT_TRUE(waitUntil(10s, [] { return testsupport::jackPortExists("keys:out"); }));
        return process;
    };
    auto sequencer = sender(44100);
    ChildProcess player({TARVESSA_PROGRAM, "--headless", "--protocol", "Asio", "--driver", kJackDriver,
                         "--instrument", kNekobi},
                        logs.file("player.log"));
    expectA4From("Tarvessa:out_1", logs.file("player.log"));

    sequencer.reset();
    ASSERT_TRUE(server.restart());
    const std::string stopped = "driver \"" + kJackDriver + "\" stopped (error -302)";
    ASSERT_TRUE(waitUntil(10s, [&] { return readFile(logs.file("player.log")).find(stopped) != std::string::npos; }))
        << readFile(logs.file("player.log"));
    sequencer = sender(44100);
    const std::string back = "driver \"" + kJackDriver + "\" plays again at 44100 Hz";
    ASSERT_TRUE(waitUntil(10s, [&] { return readFile(logs.file("player.log")).find(back) != std::string::npos; }))
        << readFile(logs.file("player.log"));
    expectA4From("Tarvessa:out_1", logs.file("player.log"));

    EXPECT_EQ(player.stop(SIGTERM), 0);
    const std::string log = readFile(logs.file("player.log"));
    // libjack's own complaints about the lost server are not shown without --verbose.
    EXPECT_EQ(log.find("JackSocketClientChannel"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot connect"), std::string::npos) << log;
}

TEST_F(PlayerEnvironment, WithoutAJackServerOneLineOfOursSaysSoAndLibjackIsQuiet) {
    ::setenv("JACK_DEFAULT_SERVER", "tvtest-none", 1);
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
