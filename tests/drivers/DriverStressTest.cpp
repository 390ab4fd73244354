// Hand-overs between the user-interface thread and the drivers' threads, for ThreadSanitizer:
// the JACK driver switching buffers while the facade opens, closes and restarts it; the 1 ms
// timer ticking while the latency changes and the device stops; the ALSA feeding thread taking
// the looping buffer while it is written.

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "audio/directsound/DXAudioOut.h"
#include "audio/directsound/DXManager.h"
#include "platform/directsound/AlsaDirectSound.h"
#include "tests/drivers/DriverTestHelpers.h"
#include "tests/drivers/SineCheck.h"
#include "tests/drivers/doubles/TestDirectSound.h"
#include "tests/support/jack/JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Each test keeps a playing side busy on another thread while the test's own thread opens,
// changes, writes or stops. The first goes through the whole facade to a JACK server, the second
// drives a DXManager with a real timer over a fake device, and the third uses the ALSA sound
// system directly. The checks ask mainly for success codes and for progress, such as frames
// rendered or a cursor that moved. Threads started here are joined before the streams they work on
// are closed.
TEST(DriverStress, JackDriverOpensAndClosesWhileTheServerRuns) {
    testsupport::JackServer server(44100, 128);
    ASSERT_TRUE(server.running()) << server.failure();
    SineSource sine;
    Audio audio;
    ASSERT_EQ(audio.start(nullptr), 0);
    audio.setRenderCallback(&SineSource::render, &sine);
    ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
    const int index = driverIndexByName(audio, "Asio JACK").value_or(-1);
    ASSERT_GE(index, 0);
    for (int round = 0; round < 6; ++round) {
        ASSERT_EQ(audio.setDriver(index), 0);
        const std::uint64_t before = sine.frame;
        // More than 1024 further frames take over eight switches at a period of 128, so the driver
        // is really running before it is disturbed.
        ASSERT_TRUE(waitUntil(5s, [&] { return sine.frame > before + 1024; }));
        if (round == 2) {
            // A reset request arrives on the driver's messenger thread while the switches run.
            ASSERT_EQ(testsupport::runCommand({"jack_bufsize", "256"}), 0);
            ASSERT_TRUE(waitUntil(5s, [&] { return audio.getBufferSize() == 256; }));
        }
        // Even rounds just close the driver. Odd rounds swap the callback while it runs, then
        // leave the protocol and come back; the next round's setDriver opens it again either way.
        if (round % 2 == 0) {
            ASSERT_EQ(audio.setDriver(-1), 0);
        } else {
            audio.clearRenderCallback();
            audio.setRenderCallback(&SineSource::render, &sine);
            ASSERT_EQ(audio.setProtocol(Audio::kDirectXProtocol), 0);
            ASSERT_EQ(audio.setProtocol(Audio::kAsioProtocol), 0);
        }
    }
}

class NullHost final : public AudioRenderHost {
public:
    // Runs on the timer's thread. It adds to the outputs instead of overwriting them, and counts
    // frames once per call, not per channel.
    int invokeRenderCallback(float**, int, float** outputs, int outputCount, int frames) override {
        for (int c = 0; c < outputCount; ++c) {
            for (int i = 0; i < frames; ++i) outputs[c][i] += 0.25f;
        }
        rendered.fetch_add(frames, std::memory_order_relaxed);
        return 0;
    }
    // Written by the timer's thread and read by the test's. Relaxed order is enough because the
    // count only shows progress and guards no other data.
    std::atomic<long> rendered{0};
};

TEST(DriverStress, TimerTicksWhileTheLatencyChangesAndTheDeviceStops) {
    testdoubles::TestDirectSoundSystem system{{"Speakers"}};
    NullHost host;
    DXManager manager(&host, nullptr);
    // The same manager serves all rounds, so opening must also work after a full close.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(manager.openDriver(0), 0);
        ASSERT_EQ(manager.openStreams(0), 0);
        // The cursor belongs to the secondary buffer's state, so it can be fetched only after
        // openStreams, and the thread using it is joined before closeStreams.
        auto& cursor = system.state->secondary->playCursorFrames;
        ASSERT_EQ(manager.start(), 0);  // the real 1 ms timer thread
        std::atomic<bool> quit{false};
        std::thread device([&] {
            // The device plays on: 44 frames a millisecond.
            while (!quit.load(std::memory_order_relaxed)) {
                // The wrap keeps the cursor inside the buffer of 8800 frames: 200 steps of 44 make
                // one lap.
                cursor.store((cursor.load(std::memory_order_relaxed) + 44) % 8800, std::memory_order_relaxed);
                std::this_thread::sleep_for(1ms);
            }
        });
        const long before = host.rendered.load();
        for (int i = 0; i < 100; ++i) {
            // Both sizes lie within 220 to 4400, so each call really changes the block the ticks
            // compare with. The write frame is read only for the access from a second thread; its
            // value does not matter.
            manager.setBufferSize(i % 2 == 0 ? 440 : 2200);
            (void)static_cast<DXAudioOut*>(manager.getOutput(0))->getWriteFrame();
            std::this_thread::sleep_for(1ms);
        }
        // The device thread must still be moving the cursor here, since a standing cursor would
        // soon leave no room to write and nothing more would be rendered.
        EXPECT_TRUE(waitUntil(5s, [&] { return host.rendered.load() > before; }));
        ASSERT_EQ(manager.stop(), 0);
        quit.store(true);
        device.join();
        ASSERT_EQ(manager.closeStreams(), 0);
        ASSERT_EQ(manager.closeDriver(), 0);
    }
}

TEST(DriverStress, AlsaFeederTakesTheLoopingBufferWhileItIsWritten) {
    using namespace platform;
    DirectSoundSystem& alsa = alsaDirectSoundSystem();
    const DeviceGuid guid = guidForAlsaName("null");
    std::unique_ptr<DirectSoundDevice> device;
    if (alsa.create(&guid, device) != DS_OK) GTEST_SKIP() << "no ALSA null device";
    WaveFormat format;
    format.channels = 2;
    format.samplesPerSec = 44100;
    format.avgBytesPerSec = 4 * 44100;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    BufferDescription primary;
    primary.flags = DSBCAPS_PRIMARYBUFFER;
    std::unique_ptr<DirectSoundBuffer> primaryBuffer;
    ASSERT_EQ(device->createSoundBuffer(primary, primaryBuffer), DS_OK);
    ASSERT_EQ(primaryBuffer->setFormat(format), DS_OK);
    BufferDescription secondary;
    // Sizes and positions of this interface are in bytes: 8800 frames of 4 bytes are 35200.
    secondary.bufferBytes = 8800 * 4;
    secondary.format = &format;
    std::unique_ptr<DirectSoundBuffer> buffer;
    ASSERT_EQ(device->createSoundBuffer(secondary, buffer), DS_OK);
    std::unique_ptr<DirectSoundBuffer> another;
    // While the first secondary buffer exists, the device refuses a second one.
    EXPECT_EQ(device->createSoundBuffer(secondary, another), DSERR_ALLOCATED);
    EXPECT_EQ(buffer->play(0), DSERR_INVALIDPARAM);  // only looping playback
    ASSERT_EQ(buffer->play(DSBPLAY_LOOPING), DS_OK);
    std::uint32_t play = 0;
    std::uint32_t write = 0;
    std::uint32_t first = 0;
    ASSERT_EQ(buffer->getCurrentPosition(&first, &write), DS_OK);
    bool moved = false;
    for (int i = 0; i < 300; ++i) {
        void* a = nullptr;
        void* b = nullptr;
        std::uint32_t an = 0;
        std::uint32_t bn = 0;
        ASSERT_EQ(buffer->getCurrentPosition(&play, &write), DS_OK);
        // Once true it stays true, as the cursor goes round and may come back to its first
        // position.
        moved = moved || play != first;
        // The lock covers 1024 frames from 512 frames ahead of the play cursor. With play at 32000
        // it starts at byte 34048, so 1152 bytes reach the end and 2944 continue at the start
        // through b.
        ASSERT_EQ(buffer->lock((play + 4 * 512) % (8800 * 4), 4 * 1024, &a, &an, &b, &bn, 0), DS_OK);
        std::memset(a, i & 0xff, an);
        if (b != nullptr) std::memset(b, i & 0xff, bn);
        ASSERT_EQ(buffer->unlock(a, an, b, bn), DS_OK);
        std::this_thread::sleep_for(100us);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(buffer->stop(), DS_OK);
    ASSERT_EQ(buffer->getCurrentPosition(&play, &write), DS_OK);
    // At 44100 Hz, 20 ms would be 882 frames or 3528 bytes, enough to show a cursor that still
    // runs.
    std::this_thread::sleep_for(20ms);
    std::uint32_t later = 0;
    ASSERT_EQ(buffer->getCurrentPosition(&later, &write), DS_OK);
    EXPECT_EQ(later, play);  // a stopped buffer's cursor stands still
}

}  // namespace
