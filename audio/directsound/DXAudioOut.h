#pragma once
// One channel of a DirectSound-like device. Output 0 (left) owns the device, its buffers and the
// 1 ms timer whose tick moves both rings into the looping buffer and runs the pump; output 1
// (right, the companion) only carries a ring, kept in step with output 0's by the pump.

#include "audio/AudioOut.h"
#include "platform/RealTime.h"
#include "platform/directsound/DirectSound.h"

#include <atomic>
#include <cstdint>
#include <memory>

class DXManager;

class DXAudioOut final : public AudioOut {
public:
    DXAudioOut(std::int32_t index, const char* name, DXManager* manager, const platform::DeviceGuid* guid);
    ~DXAudioOut() override;

    int open(int frames) override;
    int close() override;
    int start() override;
    int stop() override;
    int getWritableFrames() override;

    // One timer tick; public so that tests can drive ticks by hand.
    TV_REALTIME void tick();

    std::int32_t getBufferFrames() const { return bufferFrames; }
    std::int32_t getWriteFrame() const { return writeFrame.load(std::memory_order_relaxed); }
    std::int32_t getFreeFrames() const { return freeFrames.load(std::memory_order_relaxed); }
    bool isPlayPending() const { return playPending.load(std::memory_order_relaxed); }
    bool isTimerActive() const { return timerActive.load(std::memory_order_relaxed); }
    bool hasSecondaryBuffer() const { return secondaryBuffer != nullptr; }
    bool hasDevice() const { return device != nullptr; }

private:
    static void onTimer(std::uint32_t timerId, std::uint32_t message, std::uintptr_t user, std::uintptr_t,
                        std::uintptr_t);
    TV_REALTIME int effectiveBlock() const;
    void releaseDevice();
    void stopTimer();

    DXManager* manager;
    const platform::DeviceGuid* deviceGuid;
    std::unique_ptr<platform::DirectSoundDevice> device;
    std::unique_ptr<platform::DirectSoundBuffer> primaryBuffer;
    std::unique_ptr<platform::DirectSoundBuffer> secondaryBuffer;
    std::int32_t bufferFrames = 0;
    // The tick runs on the timer's thread; the user-interface thread starts, stops and reads these.
    std::atomic<bool> busy{false};
    std::atomic<bool> playPending{false};
    std::atomic<std::int32_t> writeFrame{0};
    std::atomic<std::int32_t> freeFrames{0};
    void* lockedFirst = nullptr;
    void* lockedSecond = nullptr;
    std::uint32_t lockedFirstBytes = 0;
    std::uint32_t lockedSecondBytes = 0;
    bool lockActive = false;
    std::uint32_t timerId = 0;
    std::atomic<bool> timerActive{false};
    bool periodBegun = false;
};
