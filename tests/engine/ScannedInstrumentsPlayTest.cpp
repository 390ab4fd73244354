// The Debian instruments as a user finds them: with VST_PATH and LXVST_PATH unset, `--scan --user`
// registers them in the user's own catalogue (never the machine's), and the headless player opens
// each from there and plays the note a JACK MIDI sender sends, on a private JACK server.
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Signal.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::readText;
using testsupport::TempDirectory;

const std::string kDebianVst = "/usr/lib/vst";
const std::string kJackDriver = "Asio JACK";
// Room for the first note and for the repeats a slow-starting synthesizer needs.
constexpr double kRecordedSeconds = 30.0;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Result {
    int status;
    std::string output;  // standard output and error together
};

Result tarvessa(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TARVESSA_PROGRAM);
    Result result{};
    result.status = testsupport::runCommand(arguments, &result.output, std::chrono::minutes(4));
    return result;
}

// An empty machine-wide catalogue, a configuration home and a HOME of our own, no plug-in path
// variables, and one scan of the standard places into them, shared by the cases.
struct ScannedCatalogue {
    TempDirectory machine;
    TempDirectory config;
    TempDirectory home;
    testsupport::ScopedEnvironment machineDirs{"XDG_CONFIG_DIRS", machine.path()};
    testsupport::ScopedEnvironment configHome{"XDG_CONFIG_HOME", config.path()};
    testsupport::ScopedEnvironment homeDir{"HOME", home.path()};
    testsupport::ScopedEnvironment noVstPath{"VST_PATH"};
    testsupport::ScopedEnvironment noLxvstPath{"LXVST_PATH"};
    Result scan = tarvessa({"--scan", "--user"});

    std::string userFile() const { return config.path() + "/Belcano/Instruments.conf"; }
    std::string machineFile() const { return machine.path() + "/Belcano/Instruments.conf"; }
};

const std::vector<std::string> kDebianInstruments = {"Nekobi-vst", "Kars-vst", "ZynAddSubFX", "amsynth_vst"};

class ScannedInstruments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const std::string& name : kDebianInstruments)
            if (!std::filesystem::exists(kDebianVst + "/" + name + ".so")) return;
        catalogue = std::make_unique<ScannedCatalogue>();
    }
    static void TearDownTestSuite() { catalogue.reset(); }
    void SetUp() override {
        if (!catalogue) GTEST_SKIP() << "the Debian instrument packages are not all installed";
    }
    static std::unique_ptr<ScannedCatalogue> catalogue;
};

std::unique_ptr<ScannedCatalogue> ScannedInstruments::catalogue;

TEST_F(ScannedInstruments, TheScanWritesThemToTheUsersCatalogueOnly) {
    EXPECT_EQ(catalogue->scan.status, 0) << catalogue->scan.output;
    EXPECT_TRUE(contains(catalogue->scan.output, "wrote " + catalogue->userFile())) << catalogue->scan.output;
    const std::string user = readText(catalogue->userFile());
    const std::string listed = tarvessa({"--list-instruments"}).output;
    for (const std::string& name : kDebianInstruments) {
        EXPECT_TRUE(contains(catalogue->scan.output, "added\t" + name + "\t" + kDebianVst + "\n"))
            << name << "\n"
            << catalogue->scan.output;
        EXPECT_TRUE(contains(user, "[" + name + "]")) << name << "\n" << user;
        EXPECT_TRUE(contains(listed, name + "\t" + kDebianVst + "\n")) << name << "\n" << listed;
    }
    EXPECT_FALSE(std::filesystem::exists(catalogue->machineFile()));
}

// Each instrument by its catalogue name: silent until A4 (69) arrives, then sounding at 440 Hz.
// The recorder's frame count is the clock, so a busy machine only makes the case slower.
class ScannedInstrumentPlays : public ScannedInstruments, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        ScannedInstruments::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(server.running()) << server.failure();
    }
    testsupport::JackServer& server = testsupport::sharedJackServer();
};

TEST_P(ScannedInstrumentPlays, SoundsAtItsNotesPitch) {
    const std::string name = GetParam();
    TempDirectory logs;
    const std::string log = logs.file("player.log");
    // Before the player starts, so that its port is one of the MIDI-in devices.
    miditest::JackTestSender keys("notes");
    ASSERT_TRUE(keys.ready());
    ChildProcess player(
        {TARVESSA_PROGRAM, "--headless", "--protocol", "Asio", "--driver", kJackDriver, "--instrument", name}, log);

    JackRecorder recorder("recorder", 1, kRecordedSeconds);
    ASSERT_TRUE(recorder.ok());
    // A synthesizer that builds its tables when opened takes its time before the port appears.
    ASSERT_TRUE(waitUntil(60s, [&] { return recorder.connectFrom("Tarvessa:out_1", 0); })) << readText(log);
    ASSERT_TRUE(waitUntil(60s, [&] { return !keys.connections().empty(); })) << readText(log);
    recorder.start();
    const int rate = recorder.sampleRate();
    const auto frames = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
    const auto recordUntil = [&](std::size_t frame) {
        return waitUntil(60s, [&] { return recorder.frames() >= frame; });
    };
    ASSERT_TRUE(recordUntil(frames(0.5)));
    // The note may sound within the cycle that carries it, before this thread sees it sent.
    const std::size_t silentUntil = recorder.frames();
    // Some synthesizers finish opening on a thread of their own and drop the notes that come
    // before (ZynAddSubFX does on a busy machine): A4 again until it is heard, within the
    // recording's length.
    const std::size_t heldFor = frames(0.6);
    std::size_t on = 0;
    int notes = 0;
    bool sounded = false;
    while (!sounded && recorder.frames() + 2 * heldFor < frames(kRecordedSeconds)) {
        ASSERT_TRUE(keys.send({{0x90, 69, 100}}));
        on = recorder.frames();
        ++notes;
        ASSERT_TRUE(recordUntil(on + heldFor));
        ASSERT_TRUE(keys.send({{0x80, 69, 0}}));
        // Past the note's attack and the output's latency (a few server periods).
        sounded = testsupport::rms(recorder.channel(0), on + frames(0.15), on + frames(0.45)) > 0.01;
        if (!sounded) {
            ASSERT_TRUE(recordUntil(recorder.frames() + frames(0.3)));
        }
    }
    recorder.stop();

    EXPECT_EQ(player.stop(SIGTERM), 0);
    EXPECT_TRUE(contains(readText(log), "instrument\t" + name + "\tslot\t0\n")) << readText(log);
    RecordProperty("notesUntilHeard", notes);
    ASSERT_TRUE(sounded) << notes << " notes sent, none heard\n" << readText(log);

    const std::vector<float> x = recorder.channel(0);
    EXPECT_LT(testsupport::rms(x, 0, silentUntil), 1e-3) << "nothing plays before the first note";
    EXPECT_NEAR(testsupport::pitchOf(x, on + frames(0.15), frames(0.1), rate), 440.0, 440.0 * 0.02) << "note " << notes;
}

INSTANTIATE_TEST_SUITE_P(DebianInstruments, ScannedInstrumentPlays, ::testing::ValuesIn(kDebianInstruments),
                         [](const ::testing::TestParamInfo<std::string>& instrument) {
                             std::string testName = instrument.param;
                             for (char& c : testName)
                                 if (c == '-') c = '_';
                             return testName;
                         });

}  // namespace
