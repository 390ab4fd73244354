#pragma once
// The audio engine facade: the one object through which the engine reaches sound. It owns one
// manager per protocol ("Direct X" at 0, "Asio" at 1), remembers which protocol and driver are
// current, switches them in a fixed order of stop, close and open steps, and holds the render
// callback that every manager's block pump calls.
//
// Threads: everything runs on the user-interface thread except invokeRenderCallback, which the
// driver's thread calls; the callback and its context are atomics for that hand-over.

#include "audio/AudioRenderHost.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class AudioManager;

// What watching the current driver found (Audio::watchDriver).
enum class DriverEvent {
    None,
    Lost,      // the driver lost its device: it was closed, and is opened again when it answers
    Restored,  // the lost driver opened again and plays
};

class Audio final : public AudioRenderHost {
public:
    static constexpr int kDirectXProtocol = 0;
    static constexpr int kAsioProtocol = 1;

    Audio();
    ~Audio() override;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Creates both managers (the ASIO one lists its drivers) and makes "Direct X" current with
    // no driver open. `window` is the main window, given to the drivers. Result 0.
    int start(void* window);

    // Set while no driver runs, or once before any does: a pump that runs meanwhile sees the new
    // callback with its context, but replacing one callback by another under a running driver
    // could pair the old callback with the new context for one pass.
    void setRenderCallback(AudioRenderCallback callback, void* context);
    // From here on the pumps render silence. Result 0.
    int clearRenderCallback();
    TV_REALTIME int invokeRenderCallback(float** inputs, int inputCount, float** outputs, int outputCount,
                                         int frames) override;
    TV_REALTIME void setRenderPosition(platform::FrameStamp firstFrame) override;
    TV_REALTIME void setRenderSampleRate(float rate) override;
    // For the render callback, on the thread that renders: where the frames being rendered begin
    // on the driver's frame clock, or none.
    TV_REALTIME platform::FrameStamp getRenderPosition() const;
    // For the render callback, on the thread that renders: the rate of the driver that renders.
    // (getSampleRate is the user-interface thread's: it reads which protocol is current.)
    TV_REALTIME float getRenderSampleRate() const;

    int getProtocolCount() const { return protocolCount; }
    // "" for an index that names no protocol.
    std::string getProtocolName(int index);
    int getProtocol() const { return currentProtocol; }
    // Closes the current protocol and activates protocol `index` with no driver open; the same
    // index does nothing. An index that names no protocol is refused with -1 and changes nothing.
    int setProtocol(int index);

    int getDriverCount();
    std::string getDriverName(int index);
    int getDriver() const { return currentDriver; }
    // Stops and closes the current driver, then opens, opens the streams of and starts driver
    // `index` (-1: none). The first failing step's code is the result and no driver is current.
    int setDriver(int index);
    // For the user-interface thread, at most once a second (opening a driver that is not there
    // costs a connection attempt): closes a current driver that lost its device, and opens a
    // lost one again once it answers (a sound server that came back, at whatever rate it runs).
    // Choosing a driver or a protocol forgets the lost one.
    DriverEvent watchDriver();
    // The driver that was lost and is being waited for, or -1, and the code its loss was found by.
    int getLostDriver() const { return lostDriver; }
    int getLostDriverError() const { return lostError; }

    int getOutputCount();
    std::string getOutputName(int channel);
    int getInputCount();
    std::string getInputName(int channel);

    // Left untouched without a current protocol.
    void getBufferSizeRange(int& minimum, int& maximum, int& granularity);
    int getBufferSize();
    int setBufferSize(int frames);
    int isSampleRateSupported(float rate);
    int setSampleRate(float rate);
    float getSampleRate();
    bool hasControlPanel();
    void openControlPanel();

    // The manager of a protocol, or null (for tests and diagnostics).
    AudioManager* getManager(int index) const;

private:
    AudioManager* current() const;
    void publishRenderSampleRate();
    int closeProtocol();

    std::int32_t protocolCount = 2;
    std::int32_t currentProtocol = -1;
    std::int32_t currentDriver = -1;
    std::int32_t lostDriver = -1;
    std::int32_t lostError = 0;
    std::array<std::unique_ptr<AudioManager>, 2> managers;
    std::atomic<AudioRenderCallback> renderCallback{nullptr};
    std::atomic<void*> renderContext{nullptr};
    // Written and read on the rendering thread; atomic because that thread changes with the driver.
    std::atomic<std::uint64_t> renderPosition{0};
    std::atomic<float> renderSampleRate{0.0f};
};
