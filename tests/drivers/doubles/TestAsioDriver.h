#pragma once
// An ASIO-style driver that a test configures and plays: any channel counts, sizes, sample type
// and failing call, with what the host asked of it kept in a state object that outlives the
// driver (the host releases the driver at ASIOExit).

#include "platform/asio/AsioDriver.h"
#include "platform/asio/AsioDriverRegistry.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace testdoubles {

struct TestAsioDriverState {
    // What the driver answers.
    std::int32_t inputs = 2;
    std::int32_t outputs = 2;
    std::int32_t minSize = 256;
    std::int32_t maxSize = 256;
    std::int32_t preferredSize = 256;
    std::int32_t granularity = 0;
    std::vector<double> rates{44100.0, 48000.0};
    double rate = 44100.0;
    platform::ASIOSampleType type = 19;  // ASIOSTFloat32LSB
    bool initSucceeds = true;
    // Answers ASE_NotPresent to everything, like a device that went away: every driver, or the
    // drivers made before the `goneBefore`-th (a device that is back for a new load).
    bool gone = false;
    int goneBefore = 0;
    platform::ASIOError getSampleRateError = platform::ASE_OK;
    platform::ASIOError setSampleRateError = platform::ASE_OK;
    platform::ASIOError createBuffersError = platform::ASE_OK;
    platform::ASIOError startError = platform::ASE_OK;
    platform::ASIOError outputReadyAnswer = platform::ASE_OK;
    platform::ASIOError controlPanelAnswer = platform::ASE_OK;

    // What the host did.
    int created = 0;
    int destroyed = 0;
    void* sysRef = nullptr;
    int createBuffersCalls = 0;
    std::int32_t bufferSize = 0;
    std::int32_t bufferChannels = 0;
    std::vector<platform::ASIOBufferInfo> infos;
    std::vector<float> memory;  // backs the double buffers: up to 8 bytes a sample
    platform::ASIOCallbacks callbacks{};
    bool started = false;
    int startCalls = 0;
    int stopCalls = 0;
    int disposeCalls = 0;
    std::vector<double> setRates;
    std::atomic<int> outputReadyCalls{0};
    int controlPanelCalls = 0;

    // The buffer of one channel (position in the host's buffer-info table) and half.
    void* buffer(int position, int half) const;
    // One buffer switch, as the driver's thread would make it.
    void switchBuffers(int half);
};

class TestAsioDriver final : public platform::AsioDriver {
public:
    explicit TestAsioDriver(std::shared_ptr<TestAsioDriverState> state);
    ~TestAsioDriver() override;

    bool init(void* sysRef) override;
    void getDriverName(char name[platform::kAsioNameBytes]) override;
    std::int32_t getDriverVersion() override;
    void getErrorMessage(char text[platform::kAsioErrorMessageBytes]) override;
    platform::ASIOError start() override;
    platform::ASIOError stop() override;
    platform::ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override;
    platform::ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override;
    platform::ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                      std::int32_t* granularity) override;
    platform::ASIOError canSampleRate(platform::ASIOSampleRate rate) override;
    platform::ASIOError getSampleRate(platform::ASIOSampleRate* rate) override;
    platform::ASIOError setSampleRate(platform::ASIOSampleRate rate) override;
    platform::ASIOError getChannelInfo(platform::ASIOChannelInfo* info) override;
    platform::ASIOError createBuffers(platform::ASIOBufferInfo* infos, std::int32_t channelCount,
                                      std::int32_t bufferSize, const platform::ASIOCallbacks* callbacks) override;
    platform::ASIOError disposeBuffers() override;
    platform::ASIOError controlPanel() override;
    platform::ASIOError outputReady() override;

private:
    bool isGone() const { return state_->gone || serial_ < state_->goneBefore; }
    std::shared_ptr<TestAsioDriverState> state_;
    int serial_;
};

// Installs a test driver under `name` for the life of the object; every load makes a new
// driver over the same state.
class InstalledTestDriver {
public:
    explicit InstalledTestDriver(std::string name, std::shared_ptr<TestAsioDriverState> state = nullptr);
    std::shared_ptr<TestAsioDriverState> state;

private:
    platform::ScopedAsioDriver registration_;
};

}  // namespace testdoubles
