#pragma once
// The "Direct X" protocol: the DirectSound-like playback devices, each opened as a stereo pair of
// outputs fed from a looping 16-bit buffer that a 1 ms timer keeps topped up. Always 44100 Hz,
// no inputs.

#include "audio/AudioManager.h"
#include "platform/directsound/DirectSound.h"

#include <array>
#include <cstdint>
#include <string>

class DXManager final : public AudioManager {
public:
    static constexpr int kMaxDevices = 256;
    static constexpr float kRate = 44100.0f;

    DXManager(AudioRenderHost* owner, void* window);
    ~DXManager() override;

    std::string getName() override;
    int getDriverCount() override;
    std::string getDriverName(int driverIndex) override;
    int openDriver(int driverIndex) override;
    int closeDriver() override;
    int setBufferSize(int frames) override;
    bool hasControlPanel() override;
    int isSampleRateSupported(float rate) override;
    int setSampleRate(float rate) override;

    void* getWindow() const { return window; }
    std::int32_t getCurrentDevice() const { return currentDevice; }
    const std::string& getDeviceModule(int deviceIndex) const;

private:
    static bool onDevice(const platform::DeviceGuid* guid, const char* description, const char* module, void* self);

    std::int32_t deviceCount = 0;
    std::array<platform::DeviceGuid, kMaxDevices> deviceGuids{};
    std::array<std::string, kMaxDevices> deviceNames;
    std::array<std::string, kMaxDevices> deviceModules;
    std::int32_t currentDevice = -1;
    void* window;
};
