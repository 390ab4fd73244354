#pragma once
// A DirectSound-like system of test devices, and timers whose ticks the test makes by hand.
// Each can be told to fail any call; the looping buffer's play cursor is set by the test.

#include "platform/directsound/DirectSound.h"
#include "platform/directsound/MultimediaTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testdoubles {

struct TestSoundBufferState {
    std::vector<std::uint8_t> bytes;
    std::atomic<std::uint32_t> playCursorFrames{0};
    int playFailuresLeft = 0;
    bool lockFails = false;
    bool positionFails = false;
    int playCalls = 0;
    int stopCalls = 0;
    int lockCalls = 0;
    bool playing = false;
    std::uint32_t lastLockOffset = 0;
    std::uint32_t lastLockBytes = 0;
    std::uint32_t flags = 0;

    std::int16_t sample(std::uint32_t frame, int channel) const;
};

struct TestDeviceState {
    bool createFails = false;
    bool cooperativeFails = false;
    bool primaryFails = false;
    bool formatFails = false;
    bool secondaryFails = false;
    int devicesCreated = 0;
    int devicesAlive = 0;
    void* window = nullptr;
    std::uint32_t cooperativeLevel = 0;
    platform::WaveFormat primaryFormat{};
    platform::WaveFormat secondaryFormat{};
    std::shared_ptr<TestSoundBufferState> secondary;  // the last secondary buffer made
};

class TestDirectSoundSystem final : public platform::DirectSoundSystem {
public:
    // Installs itself for its lifetime. Lists the default entry, then one device per name.
    explicit TestDirectSoundSystem(std::vector<std::string> deviceNames);
    ~TestDirectSoundSystem() override;

    platform::DsResult enumerate(platform::DsEnumerateCallback callback, void* context) override;
    platform::DsResult create(const platform::DeviceGuid* guid,
                              std::unique_ptr<platform::DirectSoundDevice>& device) override;

    std::shared_ptr<TestDeviceState> state = std::make_shared<TestDeviceState>();
    std::vector<std::string> names;
    std::vector<platform::DeviceGuid> guids;
    const platform::DeviceGuid* lastCreatedGuid = nullptr;

private:
    platform::DirectSoundSystem* previous_;
};

class ManualTimerService final : public platform::TimerService {
public:
    // Installs itself for its lifetime.
    ManualTimerService();
    ~ManualTimerService() override;

    platform::MmResult beginPeriod(std::uint32_t milliseconds) override;
    platform::MmResult endPeriod(std::uint32_t milliseconds) override;
    std::uint32_t setEvent(std::uint32_t delay, std::uint32_t resolution, platform::TimerCallback callback,
                           std::uintptr_t user, std::uint32_t flags) override;
    platform::MmResult killEvent(std::uint32_t timerId) override;

    // Runs the live event's callback once; false without one.
    bool tick();
    bool active() const { return callback_ != nullptr; }

    bool beginFails = false;
    bool setEventFails = false;
    int periodsBegun = 0;
    int periodsEnded = 0;
    std::uint32_t lastDelay = 0;
    std::uint32_t lastFlags = 0;

private:
    platform::TimerCallback callback_ = nullptr;
    std::uintptr_t user_ = 0;
    std::uint32_t id_ = 0;
    platform::TimerService* previous_;
};

}  // namespace testdoubles
