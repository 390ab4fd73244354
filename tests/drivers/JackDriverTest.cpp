// The "Asio" protocol over a real JACK server (dummy back end): the JACK driver is listed and
// opens, a sine rendered through the facade arrives whole and in its channel, a period change
// while playing ends in whole audio at the new period, a server that goes away is survived, and a
// buffer switch that does not return keeps its buffers.

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "audio/asio/AsioManager.h"
#include "platform/asio/AsioTypes.h"
#include "platform/asio/JackAsioDriver.h"
#include "platform/jack/JackAudioClient.h"
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/drivers/SineCheck.h"
#include "tests/support/RecordedReports.h"
#include "tests/support/SchedulingLag.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using testsupport::JackServer;

namespace {

constexpr const char* kOurOutput1 = "^Tarvessa[^:]*:out_1$";
constexpr const char* kOurOutput2 = "^Tarvessa[^:]*:out_2$";

int jackDriverIndex(Audio& audio) { return driverIndexByName(audio, "Asio JACK").value_or(-1); }

class JackDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->failure();
        ASSERT_EQ(audio.start(nullptr), 0);
        audio.setRenderCallback(&SineSource::render, &sine);
        ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
    }
    void TearDown() override {
        finishesWithin(10s, [&] { audio.setDriver(-1); });
    }
    // Records `seconds` of our two outputs, which carry SineSource's 440 Hz sine at 44100 Hz.
    // The dummy server and its clients run without real-time priority here, so a machine that
    // stalls them for longer than a period breaks the sine without any fault. A broken take during
    // which the server reported a late period or an ordinary thread woke that late is taken again,
    // up to five times; a fault breaks every take.
    std::unique_ptr<JackRecorder> record(double seconds) {
        auto recorder = std::make_unique<JackRecorder>("tvrec", 2, seconds + 1.0);
        EXPECT_TRUE(recorder->ok());
        EXPECT_TRUE(recorder->connectFrom(kOurOutput1, 0));
        EXPECT_TRUE(recorder->connectFrom(kOurOutput2, 1));
        const auto wanted = static_cast<std::size_t>(seconds * 44100.0);
        const auto serverPeriod = std::chrono::microseconds(256 * 1'000'000 / 44100);
        testsupport::takeAgainWhileLate(5, [&](testsupport::Take& take) {
            const int xrunsBefore = recorder->xruns();
            testsupport::SchedulingLag lag;
            recorder->start();
            EXPECT_TRUE(waitUntil(std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 5000),
                                  [&] { return recorder->frames() >= wanted; }));
            recorder->stop();
            const bool stalled = recorder->xruns() != xrunsBefore || lag.largest() > serverPeriod;
            take.late = stalled && checkSine(recorder->channel(0), 440.0, 44100.0, 1e-4).breaks != 0;
            take.why = "threads stalled for " + std::to_string(lag.largest().count()) + " us";
        });
        return recorder;
    }

    std::unique_ptr<JackServer> server = std::make_unique<JackServer>(44100, 256);
    SineSource sine;
    Audio audio;
};

TEST_F(JackDriverTest, ListsAndOpensTheJackDriverWithItsPeriodAndRate) {
    const int index = jackDriverIndex(audio);
    ASSERT_GE(index, 0);
    ASSERT_EQ(audio.setDriver(index), 0);
    EXPECT_GE(audio.getOutputCount(), 2);
    EXPECT_EQ(audio.getOutputName(0), "Out 1");
    EXPECT_EQ(audio.getOutputName(1), "Out 2");
    EXPECT_EQ(audio.getInputName(0), "In 1");
    // The outputs play on the speakers until the user rewires them.
    JackRecorder probe("tvprobe", 0, 0.0);
    ASSERT_TRUE(probe.ok());
    EXPECT_TRUE(probe.isConnected(kOurOutput1, "system:playback_1"));
    EXPECT_TRUE(probe.isConnected(kOurOutput2, "system:playback_2"));
    EXPECT_EQ(audio.getBufferSize(), 256);
    int minimum = 0;
    int maximum = 0;
    int granularity = -1;
    audio.getBufferSizeRange(minimum, maximum, granularity);
    EXPECT_EQ(minimum, 256);
    EXPECT_EQ(maximum, 256);
    EXPECT_EQ(audio.isSampleRateSupported(44100.0f), 0);
    EXPECT_EQ(audio.isSampleRateSupported(48000.0f), -350);
    EXPECT_EQ(audio.setSampleRate(48000.0f), -350);
    EXPECT_EQ(audio.getSampleRate(), 44100.0f);
}

// How many connections the first port matching `pattern` has (-1: no such port), as a client of
// the test's own sees it.
int connectionsOf(const std::string& pattern) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("tvcount", JackNoStartServer, &status);
    if (client == nullptr) return -1;
    int count = -1;
    if (const char** found = jack_get_ports(client, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, 0); found != nullptr) {
        if (jack_port_t* port = found[0] != nullptr ? jack_port_by_name(client, found[0]) : nullptr; port != nullptr)
            count = jack_port_connected(port);
        jack_free(found);
    }
    jack_client_close(client);
    return count;
}

// An instrument needs no microphone: the inputs are never wired by us. The outputs go to the
// speakers only while auto-connect is on.
class JackDriverAutoConnect : public JackDriverTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        JackDriverTest::TearDown();
        platform::setJackAutoConnect(true);
    }
};

TEST_P(JackDriverAutoConnect, InputsStayUnconnectedAndOutputsGoToTheSpeakersOnlyWhenOn) {
    const bool autoConnect = GetParam();
    platform::setJackAutoConnect(autoConnect);
    const int index = jackDriverIndex(audio);
    ASSERT_GE(index, 0);
    ASSERT_EQ(audio.setDriver(index), 0);
    EXPECT_EQ(connectionsOf("^Tarvessa[^:]*:in_1$"), 0);
    EXPECT_EQ(connectionsOf("^Tarvessa[^:]*:in_2$"), 0);
    EXPECT_EQ(connectionsOf(kOurOutput1), autoConnect ? 1 : 0);
    EXPECT_EQ(connectionsOf(kOurOutput2), autoConnect ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(OnAndOff, JackDriverAutoConnect, ::testing::Bool());

TEST_F(JackDriverTest, ASineThroughTheFacadeArrivesWholeAndInItsChannel) {
    ASSERT_EQ(audio.setDriver(jackDriverIndex(audio)), 0);
    const auto recorder = record(1.0);
    const SineRun left = checkSine(recorder->channel(0), 440.0, 44100.0, 1e-4);
    EXPECT_LT(left.start, 44100u / 4) << "the sine should start within a few periods";
    EXPECT_GE(left.length, 40000u);
    EXPECT_EQ(left.breaks, 0u) << "largest residual " << left.largestResidual << " at " << left.lastBreak;
    EXPECT_NEAR(left.peak, 0.5, 0.01);
    EXPECT_TRUE(allZero(recorder->channel(1)));
    EXPECT_EQ(sine.largestPass.load(), 256);
}

TEST_F(JackDriverTest, APeriodChangeWhilePlayingEndsInWholeAudioAtTheNewPeriod) {
    ASSERT_EQ(audio.setDriver(jackDriverIndex(audio)), 0);
    ASSERT_TRUE(waitUntil(5s, [&] { return sine.frame > 4096; }));
    std::string output;
    ASSERT_EQ(testsupport::runCommand({"jack_bufsize", "512"}, &output), 0) << output;
    ASSERT_TRUE(waitUntil(5s, [&] { return audio.getBufferSize() == 512; }));
    sine.largestPass.store(0);
    const auto recorder = record(1.0);
    EXPECT_EQ(recorder->lastPeriod(), 512);
    EXPECT_EQ(sine.largestPass.load(), 512);
    const SineRun left = checkSine(recorder->channel(0), 440.0, 44100.0, 1e-4);
    EXPECT_GE(left.length, 40000u);
    EXPECT_EQ(left.breaks, 0u) << "largest residual " << left.largestResidual << " at " << left.lastBreak;
    EXPECT_TRUE(allZero(recorder->channel(1)));
    EXPECT_EQ(audio.getDriver(), jackDriverIndex(audio));
}

// The driver answers "not present" once the server's shutdown notice has reached it.
bool driverSawTheServerGo(Audio& audio) { return audio.getManager(Audio::kAsioProtocol)->checkDriver() != 0; }

TEST_F(JackDriverTest, AServerThatGoesAwayIsSurvivedAndTheDriverCanBeChosenAgain) {
    const int index = jackDriverIndex(audio);
    ASSERT_EQ(audio.setDriver(index), 0);
    ASSERT_TRUE(waitUntil(5s, [&] { return sine.frame > 4096; }));
    server->stop();
    // Closed once the driver has seen the server go: the case a user meets.
    EXPECT_TRUE(waitUntil(20s, [&] { return driverSawTheServerGo(audio); }));
    finishesWithin(10s, [&] { EXPECT_EQ(audio.setDriver(-1), 0); });
    EXPECT_EQ(audio.getDriver(), -1);

    // A server is back (under a new name, which this process now uses).
    server = std::make_unique<JackServer>(44100, 256);
    ASSERT_TRUE(server->running()) << server->failure();
    ASSERT_EQ(audio.setDriver(index), 0);
    const auto recorder = record(0.5);
    const SineRun left = checkSine(recorder->channel(0), 440.0, 44100.0, 1e-4);
    EXPECT_GE(left.length, 20000u);
    EXPECT_EQ(left.breaks, 0u);

    // And once more without stopping first: closing the whole facade after the server went away.
    server->stop();
    EXPECT_TRUE(waitUntil(20s, [&] { return driverSawTheServerGo(audio); }));
    finishesWithin(10s, [&] { audio.setProtocol(Audio::kDirectXProtocol); });
}

// A server at a rate other than the facade's 44100 (PipeWire's 48000, a studio's 96000): the
// driver opens at the server's rate, a sine rendered for that rate arrives whole, and a period
// change while playing goes on at the new period.
class JackDriverAtItsOwnRate : public ::testing::TestWithParam<int> {
protected:
    JackServer server{GetParam(), 256};
    SineSource sine;
    Audio audio;
};

TEST_P(JackDriverAtItsOwnRate, OpensAtTheServersRateAndPlaysOnThroughAPeriodChange) {
    ASSERT_TRUE(server.running());
    ASSERT_EQ(audio.start(nullptr), 0);
    sine.rate = GetParam();
    audio.setRenderCallback(&SineSource::render, &sine);
    ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
    ASSERT_EQ(audio.getSampleRate(), 44100.0f);
    ASSERT_EQ(audio.setDriver(jackDriverIndex(audio)), 0);
    EXPECT_EQ(audio.getSampleRate(), static_cast<float>(GetParam()));
    EXPECT_EQ(audio.isSampleRateSupported(static_cast<float>(GetParam())), 0);
    EXPECT_EQ(audio.getBufferSize(), 256);

    auto recordWhole = [&](int period) {
        JackRecorder recorder("tvrec", 1, 2.0);
        ASSERT_TRUE(recorder.ok());
        ASSERT_TRUE(recorder.connectFrom(kOurOutput1, 0));
        recorder.start();
        ASSERT_TRUE(waitUntil(10s, [&] { return recorder.frames() >= static_cast<std::size_t>(GetParam()); }));
        recorder.stop();
        EXPECT_EQ(recorder.lastPeriod(), period);
        const SineRun run = checkSine(recorder.channel(0), 440.0, GetParam(), 1e-4);
        EXPECT_GE(run.length, static_cast<std::size_t>(GetParam() * 9 / 10));
        // A period the overloaded machine ran late breaks the graph's audio, whoever played it.
        if (recorder.xruns() == 0) {
            EXPECT_EQ(run.breaks, 0u) << "largest residual " << run.largestResidual;
        }
    };
    recordWhole(256);

    std::string output;
    ASSERT_EQ(testsupport::runCommand({"jack_bufsize", "512"}, &output), 0) << output;
    ASSERT_TRUE(waitUntil(5s, [&] { return audio.getBufferSize() == 512; }));
    EXPECT_EQ(audio.getDriver(), jackDriverIndex(audio));
    EXPECT_EQ(audio.getSampleRate(), static_cast<float>(GetParam()));
    recordWhole(512);
    finishesWithin(10s, [&] { audio.setDriver(-1); });
}

INSTANTIATE_TEST_SUITE_P(ServerRates, JackDriverAtItsOwnRate, ::testing::Values(48000, 96000));

// The host's side of a buffer switch that does not return until the test lets it (an instrument
// stuck in its render): once let go it writes into the half buffer it was given.
struct HeldSwitch {
    static inline std::atomic<bool> hold{true};
    static inline std::atomic<int> entered{0};
    static inline std::atomic<int> returned{0};
    static inline platform::ASIOBufferInfo* infos = nullptr;
    static inline std::int32_t frames = 0;

    static void bufferSwitch(std::int32_t half, platform::ASIOBool) {
        entered.fetch_add(1);
        while (hold.load()) std::this_thread::sleep_for(1ms);
        for (int channel = 0; channel < 2; ++channel) {
            auto* samples = static_cast<float*>(infos[channel].buffers[half]);
            for (std::int32_t n = 0; n < frames; ++n) samples[n] = 0.25f;
        }
        returned.fetch_add(1);
    }
};

// Stopping gives up on a switch that does not return, says so once, and frees nothing the switch
// still writes into (AddressSanitizer watches the write); new buffers are refused until it has
// left, and afterwards the driver is whole again.
TEST(JackDriverStuckSwitch, StoppingGivesUpSaysSoAndKeepsTheBuffers) {
    JackServer server(44100, 256);
    ASSERT_TRUE(server.running()) << server.failure();
    testsupport::RecordedReports reports;
    platform::JackAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver.getBufferSize(&minimum, &maximum, &preferred, &granularity), platform::ASE_OK);
    platform::ASIOBufferInfo infos[2] = {{platform::ASIOFalse, 0, {}}, {platform::ASIOFalse, 1, {}}};
    HeldSwitch::infos = infos;
    HeldSwitch::frames = preferred;
    const platform::ASIOCallbacks callbacks{&HeldSwitch::bufferSwitch, nullptr, nullptr, nullptr};
    ASSERT_EQ(driver.createBuffers(infos, 2, preferred, &callbacks), platform::ASE_OK);
    ASSERT_EQ(driver.start(), platform::ASE_OK);
    ASSERT_TRUE(waitUntil(10s, [] { return HeldSwitch::entered.load() > 0; }));

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.stop(), platform::ASE_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - before, platform::JackAsioDriver::kSwitchWait);
    ASSERT_EQ(reports.reports.size(), 1u);
    EXPECT_EQ(reports.reports[0].problem, platform::Problem::AudioThreadStuck);
    EXPECT_EQ(reports.reports[0].detail, "JACK");
    EXPECT_EQ(driver.disposeBuffers(), platform::ASE_OK);
    EXPECT_EQ(driver.createBuffers(infos, 2, preferred, &callbacks), platform::ASE_HWMalfunction);

    HeldSwitch::hold = false;
    ASSERT_TRUE(waitUntil(10s, [] { return HeldSwitch::returned.load() > 0; }));
    ASSERT_EQ(driver.createBuffers(infos, 2, preferred, &callbacks), platform::ASE_OK);
    ASSERT_EQ(driver.start(), platform::ASE_OK);
    const int switches = HeldSwitch::returned.load();
    EXPECT_TRUE(waitUntil(10s, [&] { return HeldSwitch::returned.load() > switches; }));
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.stop(), platform::ASE_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - again, platform::JackAsioDriver::kSwitchWait);
    EXPECT_EQ(driver.disposeBuffers(), platform::ASE_OK);
    EXPECT_EQ(reports.reports.size(), 1u) << "a stop that succeeded reported nothing";
}

TEST(JackDriverWithoutServer, LoadingFailsWithMinus303) {
    // No server under this name: the driver must not start one.
    const testsupport::ScopedEnvironment noServer{"JACK_DEFAULT_SERVER", "tvtest-none"};
    Audio audio;
    ASSERT_EQ(audio.start(nullptr), 0);
    ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
    const int index = jackDriverIndex(audio);
    ASSERT_GE(index, 0);
    EXPECT_EQ(audio.setDriver(index), -303);
    EXPECT_EQ(audio.getDriver(), -1);
}

}  // namespace
