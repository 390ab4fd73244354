#include "audio/directsound/DXManager.h"

#include "audio/directsound/DXAudioOut.h"
#include "platform/StatusCodes.h"

#include <algorithm>

DXManager::DXManager(AudioRenderHost* ownerHost, void* mainWindow) : AudioManager(ownerHost), window(mainWindow) {
    // 5 ms, 100 ms, 100 ms, 1 ms and 100 ms at 44100 Hz.
    minBufferSize = 220;
    maxBufferSize = 4400;
    preferredBufferSize = 4400;
    bufferSizeGranularity = 44;
    bufferSize.store(4400, std::memory_order_relaxed);
    platform::DirectSoundEnumerateA(&DXManager::onDevice, this);
}

DXManager::~DXManager() { AudioManager::closeDriver(); }

bool DXManager::onDevice(const platform::DeviceGuid* guid, const char* description, const char* module, void* self) {
    auto* m = static_cast<DXManager*>(self);
    // The entry without identifier is the system default; it is not offered as a driver.
    if (guid == nullptr) return true;
    if (m->deviceCount >= kMaxDevices) return true;
    const auto i = static_cast<std::size_t>(m->deviceCount);
    m->deviceGuids[i] = *guid;
    m->deviceNames[i] = description != nullptr ? description : "";
    m->deviceModules[i] = module != nullptr ? module : "";
    ++m->deviceCount;
    return true;
}

std::string DXManager::getName() { return "Direct X"; }

int DXManager::getDriverCount() { return deviceCount; }

std::string DXManager::getDriverName(int driverIndex) {
    if (driverIndex < 0 || driverIndex >= deviceCount) return std::string();
    return deviceNames[static_cast<std::size_t>(driverIndex)];
}

const std::string& DXManager::getDeviceModule(int deviceIndex) const {
    static const std::string none;
    if (deviceIndex < 0 || deviceIndex >= deviceCount) return none;
    return deviceModules[static_cast<std::size_t>(deviceIndex)];
}

int DXManager::openDriver(int driverIndex) {
    closeDriver();
    if (driverIndex >= 0 && driverIndex < deviceCount) {
        const auto i = static_cast<std::size_t>(driverIndex);
        const char* name = deviceNames[i].c_str();
        addOutput(std::make_unique<DXAudioOut>(0, name, this, &deviceGuids[i]));
        auto right = std::make_unique<DXAudioOut>(1, name, this, &deviceGuids[i]);
        right->setCompanion(true);
        addOutput(std::move(right));
        currentDevice = driverIndex;
    }
    return 0;
}

int DXManager::closeDriver() {
    AudioManager::closeDriver();
    currentDevice = -1;
    return 0;
}

int DXManager::setBufferSize(int frames) {
    // A latency outside the device's range (a hand-edited setting) would let the rings fill up to
    // their capacity, where they read as empty; it is brought into range instead.
    bufferSize.store(std::clamp(frames, minBufferSize, maxBufferSize), std::memory_order_relaxed);
    return 0;
}

bool DXManager::hasControlPanel() { return false; }

int DXManager::isSampleRateSupported(float rate) { return rate == kRate ? 0 : status::kRateNotSupported; }

int DXManager::setSampleRate(float /*rate*/) { return 0; }
