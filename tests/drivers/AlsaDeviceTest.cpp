// The "Direct X" protocol through a real ALSA PCM: ALSA's jack plug-in, behind a plug that takes
// the 16-bit stereo, into a private dummy JACK server where a test client records it. The ALSA
// configuration comes from an .asoundrc in a temporary HOME set for this process only.

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "audio/directsound/DXManager.h"
#include "platform/directsound/AlsaDirectSound.h"
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/drivers/SineCheck.h"
#include "tests/support/SchedulingLag.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <utility>

using namespace std::chrono_literals;
using testsupport::JackServer;

namespace {

constexpr const char* kDescription = "Tarvessa test output";
constexpr const char* kAlsaName = "tarvessa_out";

int deviceIndex(Audio& audio) { return driverIndexByName(audio, kDescription).value_or(-1); }

// Zero crossings upward, over the whole run, give the frequency the recording plays at.
double measuredFrequency(const std::vector<float>& x, std::size_t from, double rate) {
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    for (std::size_t n = from + 1; n < x.size(); ++n) {
        if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
            if (crossings == 0) first = n;
            last = n;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * rate / static_cast<double>(last - first);
}

bool sixteenBit(const std::vector<float>& x) {
    for (float v : x) {
        const double scaled = static_cast<double>(v) * 32768.0;
        if (std::fabs(scaled - std::round(scaled)) > 1e-3) return false;
    }
    return true;
}

TEST(AlsaDeviceList, ListsTheConfiguredPcmWithAStableIdentifier) {
    const auto devices = platform::listAlsaPlaybackDevices();
    auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.name == kAlsaName; });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ(it->description, kDescription);
    EXPECT_EQ(it->guid, platform::guidForAlsaName(kAlsaName));
    EXPECT_NE(it->guid, platform::guidForAlsaName("tarvessa_jack"));

    Audio audio;
    ASSERT_EQ(audio.start(nullptr), 0);
    const int index = deviceIndex(audio);
    ASSERT_GE(index, 0);
    auto* manager = static_cast<DXManager*>(audio.getManager(Audio::kDirectXProtocol));
    EXPECT_EQ(manager->getDeviceModule(index), kAlsaName);
    for (int i = 0; i < audio.getDriverCount(); ++i) EXPECT_NE(audio.getDriverName(i), "Primary Sound Driver");
}

platform::WaveFormat stereo16(std::uint32_t rate = 44100) {
    platform::WaveFormat format;
    format.channels = 2;
    format.samplesPerSec = rate;
    format.avgBytesPerSec = 4 * rate;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    return format;
}

// ALSA's null device takes everything at once: enough to check the buffer's own rules.
class AlsaNullBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        const platform::DeviceGuid guid = platform::guidForAlsaName("null");
        ASSERT_EQ(platform::alsaDirectSoundSystem().create(&guid, device), platform::DS_OK);
        platform::BufferDescription primary;
        primary.flags = platform::DSBCAPS_PRIMARYBUFFER;
        ASSERT_EQ(device->createSoundBuffer(primary, primaryBuffer), platform::DS_OK);
    }
    std::unique_ptr<platform::DirectSoundDevice> device;
    std::unique_ptr<platform::DirectSoundBuffer> primaryBuffer;
};

TEST_F(AlsaNullBufferTest, RefusesFormatsItCannotPlay) {
    platform::WaveFormat eightBit = stereo16();
    eightBit.bitsPerSample = 8;
    eightBit.blockAlign = 2;
    EXPECT_EQ(primaryBuffer->setFormat(eightBit), platform::DSERR_BADFORMAT);
    platform::WaveFormat misaligned = stereo16();
    misaligned.blockAlign = 3;
    EXPECT_EQ(primaryBuffer->setFormat(misaligned), platform::DSERR_BADFORMAT);
    EXPECT_EQ(primaryBuffer->setFormat(stereo16()), platform::DS_OK);
    void* a = nullptr;
    std::uint32_t n = 0;
    EXPECT_EQ(primaryBuffer->lock(0, 4, &a, &n, nullptr, nullptr, 0), platform::DSERR_INVALIDCALL);
    EXPECT_EQ(device->setCooperativeLevel(nullptr, platform::DSSCL_PRIORITY), platform::DS_OK);
    EXPECT_EQ(device->setCooperativeLevel(nullptr, 99), platform::DSERR_INVALIDPARAM);
}

TEST_F(AlsaNullBufferTest, LocksHandBackOneOrTwoRegionsOfTheLoop) {
    const platform::WaveFormat format = stereo16();
    ASSERT_EQ(primaryBuffer->setFormat(format), platform::DS_OK);
    platform::BufferDescription odd;
    odd.bufferBytes = 8801 * 2;  // not whole frames
    odd.format = &format;
    std::unique_ptr<platform::DirectSoundBuffer> buffer;
    EXPECT_EQ(device->createSoundBuffer(odd, buffer), platform::DSERR_INVALIDPARAM);
    platform::BufferDescription secondary;
    secondary.bufferBytes = 1000 * 4;
    secondary.format = &format;
    ASSERT_EQ(device->createSoundBuffer(secondary, buffer), platform::DS_OK);

    void* first = nullptr;
    void* second = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint32_t secondBytes = 0;
    ASSERT_EQ(buffer->lock(3600, 800, &first, &firstBytes, &second, &secondBytes, 0), platform::DS_OK);
    EXPECT_EQ(firstBytes, 400u);
    EXPECT_EQ(secondBytes, 400u);
    EXPECT_EQ(static_cast<char*>(first) - static_cast<char*>(second), 3600);
    EXPECT_EQ(buffer->unlock(first, firstBytes, second, secondBytes), platform::DS_OK);
    ASSERT_EQ(buffer->lock(400, 800, &first, &firstBytes, &second, &secondBytes, 0), platform::DS_OK);
    EXPECT_EQ(firstBytes, 800u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    ASSERT_EQ(buffer->lock(123, 0, &first, &firstBytes, &second, &secondBytes, platform::DSBLOCK_ENTIREBUFFER),
              platform::DS_OK);
    EXPECT_EQ(firstBytes, 4000u);
    for (auto [offset, bytes] : {std::pair{4000u, 4u}, std::pair{0u, 4004u}, std::pair{0u, 0u}, std::pair{1u, 4u}}) {
        EXPECT_EQ(buffer->lock(offset, bytes, &first, &firstBytes, &second, &secondBytes, 0),
                  platform::DSERR_INVALIDPARAM)
            << offset << " " << bytes;
    }
    int outside = 0;
    EXPECT_EQ(buffer->unlock(&outside, 4, nullptr, 0), platform::DSERR_INVALIDPARAM);
    // The format now belongs to the buffer; another one is refused while it exists.
    EXPECT_EQ(primaryBuffer->setFormat(stereo16(48000)), platform::DSERR_INVALIDCALL);
}

class AlsaDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->failure();
        ASSERT_TRUE(recorder->ok());
        ASSERT_EQ(audio.start(nullptr), 0);
        audio.setRenderCallback(&SineSource::render, &sine);
    }

    std::unique_ptr<JackServer> server = std::make_unique<JackServer>(44100, 256);
    // Ports the .asoundrc names as the PCM's destination.
    std::unique_ptr<JackRecorder> recorder = std::make_unique<JackRecorder>("tvrec", 2, 3.0);
    SineSource sine;
    Audio audio;
};

TEST_F(AlsaDeviceTest, ASinePlaysWholeAsSixteenBitAt44100) {
    const int index = deviceIndex(audio);
    ASSERT_GE(index, 0);
    // The path from our buffer through ALSA's jack plug-in runs in threads without real-time
    // priority (the server too): a machine that stalls them for longer than a server period
    // breaks the sine without any fault. A take during which the server reported a late period
    // or an ordinary thread woke that late is taken again; a fault breaks every take.
    const auto serverPeriod = std::chrono::microseconds(256 * 1'000'000 / 44100);
    testsupport::takeAgainWhileLate(5, [&](testsupport::Take& take) {
        const int xrunsBefore = recorder->xruns();
        testsupport::SchedulingLag lag;
        recorder->start();
        ASSERT_EQ(audio.setDriver(index), 0);
        ASSERT_TRUE(waitUntil(8s, [&] { return recorder->frames() >= static_cast<std::size_t>(1.6 * 44100); }));
        recorder->stop();
        finishesWithin(10s, [&] { EXPECT_EQ(audio.setDriver(-1), 0); });
        const bool stalled = recorder->xruns() != xrunsBefore || lag.largest() > serverPeriod;
        take.late = stalled && checkSine(recorder->channel(0), 440.0, 44100.0, 1e-3).breaks != 0;
        take.why = "threads stalled for " + std::to_string(lag.largest().count()) + " us";
    });
    if (HasFatalFailure()) return;

    const auto left = recorder->channel(0);
    const SineRun run = checkSine(left, 440.0, 44100.0, 1e-3);
    EXPECT_LT(run.start, 44100u / 2) << "the sine should follow the prefill of silence";
    EXPECT_GE(run.length, 44100u);
    EXPECT_EQ(run.breaks, 0u) << "largest residual " << run.largestResidual << " at " << run.lastBreak;
    EXPECT_NEAR(run.peak, 0.5, 0.01);
    EXPECT_TRUE(sixteenBit(left));
    EXPECT_NEAR(measuredFrequency(left, run.start, recorder->sampleRate()), 440.0, 0.5);
    EXPECT_EQ(recorder->sampleRate(), 44100);
    EXPECT_TRUE(allZero(recorder->channel(1)));
}

TEST_F(AlsaDeviceTest, ADeviceThatFailsWhilePlayingIsSurvived) {
    ASSERT_EQ(audio.setDriver(deviceIndex(audio)), 0);
    ASSERT_TRUE(waitUntil(5s, [&] { return sine.frame > 0; }));
    recorder.reset();
    server->stop();
    // Nothing outside the device shows when its feeding thread meets the dead server (the
    // facade's driver check is the sound server driver's only). The pause makes that the likely
    // order on an idle machine; on a busy one closing comes first. Both orders must close
    // promptly, so the checks below hold for either and a short pause hides no fault.
    std::this_thread::sleep_for(300ms);
    finishesWithin(10s, [&] { EXPECT_EQ(audio.setDriver(-1), 0); });
    finishesWithin(10s, [&] { EXPECT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0); });
}

TEST(AlsaDeviceWithoutServer, OpeningFailsWithACodeAndLeavesNoDriver) {
    const testsupport::ScopedEnvironment noServer{"JACK_DEFAULT_SERVER", "tvtest-none"};
    Audio audio;
    ASSERT_EQ(audio.start(nullptr), 0);
    const int index = deviceIndex(audio);
    ASSERT_GE(index, 0);
    int result = 0;
    finishesWithin(10s, [&] { result = audio.setDriver(index); });
    EXPECT_LT(result, 0);
    EXPECT_GE(result, -206);
    EXPECT_EQ(audio.getDriver(), -1);
}

}  // namespace

int main(int argc, char** argv) {
    // ALSA reads the user's configuration from HOME on first use, so it is set before anything.
    testsupport::TempDirectory home;
    std::ofstream(home.file(".asoundrc")) << "pcm.tarvessa_jack {\n"
                                             "  type jack\n"
                                             "  playback_ports { 0 tvrec:in_1 1 tvrec:in_2 }\n"
                                             "}\n"
                                             "pcm.tarvessa_out {\n"
                                             "  type plug\n"
                                             "  slave.pcm \"tarvessa_jack\"\n"
                                             "  hint { show on description \"Tarvessa test output\" }\n"
                                             "}\n";
    ::setenv("HOME", home.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
