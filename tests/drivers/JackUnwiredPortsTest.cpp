// The JACK driver skips the ports nobody has wired, and a port wired while it plays carries
// sound at once: an output wired after the driver found it unwired plays the sine within a few
// periods and without a stale period before it, an input wired by hand is heard, and once
// unwired it reads as silence again, not as its last period over and over.

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "platform/jack/JackAudioClient.h"
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/drivers/SineCheck.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <string>

using namespace std::chrono_literals;
using testsupport::JackServer;

namespace {

constexpr const char* kOurOutput1 = "^Tarvessa[^:]*:out_1$";
constexpr float kToneLevel = 0.25f;

// A client of the test's own whose one output plays a constant level.
class TonePlayer {
public:
    TonePlayer() {
        jack_status_t status{};
        client_ = jack_client_open("tvtone", JackNoStartServer, &status);
        if (client_ == nullptr) return;
        port_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &TonePlayer::process, this);
        if (port_ == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~TonePlayer() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    bool ok() const { return client_ != nullptr; }
    // The full name of the first port matching `pattern` (a JACK regular expression), or "".
    std::string find(const std::string& pattern) const {
        std::string name;
        if (const char** found = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, 0); found) {
            if (found[0] != nullptr) name = found[0];
            jack_free(found);
        }
        return name;
    }
    int wire(const std::string& to) { return jack_connect(client_, jack_port_name(port_), to.c_str()); }
    int unwire(const std::string& to) { return jack_disconnect(client_, jack_port_name(port_), to.c_str()); }

private:
    static int process(jack_nframes_t frames, void* self) {
        auto* samples = static_cast<float*>(jack_port_get_buffer(static_cast<TonePlayer*>(self)->port_, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) samples[i] = kToneLevel;
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
};

// The render: a sine on output 0, and the last sample of input 0 of each pass kept for the test.
struct SineAndListener {
    SineSource sine;
    std::atomic<float> lastInput{-1.0f};
    std::atomic<std::uint64_t> passes{0};

    static void render(float** inputs, int inputCount, float** outputs, int outputCount, int frames, void* context) {
        auto* self = static_cast<SineAndListener*>(context);
        SineSource::render(inputs, inputCount, outputs, outputCount, frames, &self->sine);
        if (inputCount > 0 && frames > 0) self->lastInput.store(inputs[0][frames - 1]);
        self->passes.fetch_add(1);
    }
};

class JackUnwiredPorts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.running()) << server.failure();
        // Nothing of ours is wired when the driver opens.
        platform::setJackAutoConnect(false);
        ASSERT_EQ(audio.start(nullptr), 0);
        audio.setRenderCallback(&SineAndListener::render, &render);
        ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
        const int index = driverIndexByName(audio, "Asio JACK").value_or(-1);
        ASSERT_GE(index, 0);
        ASSERT_EQ(audio.setDriver(index), 0);
        ASSERT_GE(audio.getInputCount(), 1) << "the dummy server has capture ports";
        // Playing for a while: the driver has looked at its ports and found them unwired (a
        // look comes two cycles after it opens; a second of cycles is many of those).
        const std::uint64_t from = render.passes.load();
        ASSERT_TRUE(waitUntil(10s, [&] { return render.passes.load() > from + 200; }));
    }
    void TearDown() override {
        finishesWithin(10s, [&] { audio.setDriver(-1); });
        platform::setJackAutoConnect(true);
    }

    JackServer server{44100, 256};
    SineAndListener render;
    Audio audio;
};

TEST_F(JackUnwiredPorts, AnOutputWiredWhilePlayingPlaysTheSineAtOnceWithNothingStaleBeforeIt) {
    JackRecorder recorder("tvrec", 1, 2.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(recorder.connectFrom(kOurOutput1, 0));
    recorder.start();
    ASSERT_TRUE(waitUntil(10s, [&] { return recorder.frames() >= 44100u; }));
    recorder.stop();
    const SineRun run = checkSine(recorder.channel(0), 440.0, 44100.0, 1e-4);
    EXPECT_LT(run.start, 44100u / 4) << "the wired output should carry the sine within a few periods";
    EXPECT_GE(run.length, 40000u);
    // A period the overloaded machine ran late breaks the graph's audio, whoever played it.
    if (recorder.xruns() == 0) {
        EXPECT_EQ(run.breaks, 0u) << "largest residual " << run.largestResidual;
    }
}

TEST_F(JackUnwiredPorts, AnInputWiredByHandIsHeardAndReadsSilenceOnceUnwired) {
    TonePlayer tone;
    ASSERT_TRUE(tone.ok());
    const std::string input = tone.find("^Tarvessa[^:]*:in_1$");
    ASSERT_FALSE(input.empty());
    EXPECT_TRUE(waitUntil(10s, [&] { return render.lastInput.load() == 0.0f; })) << "an unwired input is silent";

    ASSERT_EQ(tone.wire(input), 0) << input;
    EXPECT_TRUE(waitUntil(10s, [&] { return render.lastInput.load() == kToneLevel; }))
        << "the wired input should carry the tone; last sample " << render.lastInput.load();

    ASSERT_EQ(tone.unwire(input), 0);
    EXPECT_TRUE(waitUntil(10s, [&] { return render.lastInput.load() == 0.0f; }))
        << "an input unwired again reads silence; last sample " << render.lastInput.load();
    // And it stays silent: no old period comes back.
    const std::uint64_t from = render.passes.load();
    ASSERT_TRUE(waitUntil(10s, [&] { return render.passes.load() > from + 50; }));
    EXPECT_EQ(render.lastInput.load(), 0.0f);
}

}  // namespace
