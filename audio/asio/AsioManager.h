#pragma once
// The "Asio" protocol: lists the ASIO-style drivers, loads one, makes one stream per driver
// channel (at most 32 of each kind) and runs the block pump on every buffer switch of the
// driver's thread.
//
// The driver's callbacks are plain functions, so they reach the one manager through a
// process-wide pointer. A reset request from the driver restarts it on the thread that sends
// the request, reading the driver's buffer sizes again. That thread and the user-interface
// thread both drive the manager then, so the control operations hold `controlMutex`; the buffer
// switch never takes it.

#include "audio/AudioManager.h"
#include "platform/HandOverGate.h"
#include "platform/RealTime.h"
#include "platform/asio/AsioTypes.h"

#include <chrono>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
class AsioDriverList;
}

class AsioManager final : public AudioManager {
public:
    static constexpr int kMaxDrivers = 100;
    static constexpr int kMaxChannels = 32;
    // How long stopping waits for a buffer switch that is inside the render.
    static constexpr std::chrono::milliseconds kSwitchWait{2000};

    AsioManager(AudioRenderHost* owner, void* window);
    ~AsioManager() override;

    int openStreams(int frames) override;
    int closeStreams() override;
    std::string getName() override;
    int getDriverCount() override;
    std::string getDriverName(int driverIndex) override;
    int openDriver(int driverIndex) override;
    int start() override;
    int stop() override;
    int activate() override;
    int closeDriver() override;
    int setBufferSize(int frames) override;
    bool hasControlPanel() override;
    int openControlPanel() override;
    int isSampleRateSupported(float rate) override;
    int setSampleRate(float rate) override;
    int checkDriver() override;

    // For the streams, on the driver's thread: the driver's buffer of this channel for the
    // current half of the double buffer.
    void* outputBuffer(std::int32_t outputIndex) const;
    void* inputBuffer(std::int32_t inputIndex) const;

    // The driver's message callback (public for the tests, which play the driver).
    static std::int32_t onMessage(std::int32_t selector, std::int32_t value, void* message, double* opt);

    bool isDriverLoaded() const { return driverLoaded; }
    bool areBuffersCreated() const { return buffersCreated; }
    bool isRunning() const { return running; }
    std::int32_t getBlockFrames() const { return blockFrames; }
    std::int32_t getCurrentDriverIndex() const { return currentDriverIndex; }
    std::int32_t getBufferIndex() const { return bufferIndex.load(std::memory_order_relaxed); }

private:
    TV_REALTIME static void onBufferSwitch(std::int32_t index, platform::ASIOBool processNow);
    TV_REALTIME static platform::ASIOTime* onBufferSwitchTimeInfo(platform::ASIOTime* params, std::int32_t index,
                                                                  platform::ASIOBool processNow);
    static void onSampleRateDidChange(platform::ASIOSampleRate rate);
    TV_REALTIME void bufferSwitch(std::int32_t index, platform::FrameStamp firstFrame = {});
    void listDrivers();
    // Fills entry `position` of the channel tables for the driver's channel `channel` of one
    // direction, asks the driver for its name and type, and gives the entry back.
    platform::ASIOChannelInfo& describeChannel(std::int32_t position, std::int32_t channel, platform::ASIOBool isInput);
    void readBufferSizes();
    void restart();
    // Whether every buffer switch that began before the call has left by `deadline`; once one is
    // known stuck, later calls only look again.
    bool switchesLeft(platform::Deadline deadline);
    // Streams a stuck switch may still write into leave the tables without being freed or closed,
    // and the driver is loaded afresh on its next open.
    void retireStreamsOfStuckSwitch();
    bool loadedDriverAnswers();
    void releaseDriver();

    // Held by the control operations and by a restart; recursive because a restart runs them.
    // Never held while a driver is released: the driver may be waiting for a restart in flight.
    std::recursive_mutex controlMutex;

    std::unique_ptr<std::array<std::array<char, platform::kAsioNameBytes>, kMaxDrivers>> driverNames;
    std::int32_t driverCount = 0;
    std::unique_ptr<platform::AsioDriverList> driverList;
    std::int32_t currentDriverIndex = -1;
    bool driverLoaded = false;
    platform::ASIOCallbacks callbacks{};
    platform::ASIODriverInfo driverInfo{};
    std::int32_t inputChannelCount = 0;
    std::int32_t outputChannelCount = 0;
    std::int32_t channelCount = 0;
    std::array<platform::ASIOChannelInfo, 2 * kMaxChannels> channelInfos{};
    std::array<platform::ASIOBufferInfo, 2 * kMaxChannels> bufferInfos{};
    std::array<std::int32_t, 2 * kMaxChannels> channelMap{};
    bool buffersCreated = false;
    std::int32_t driverMinSize = 0;
    std::int32_t driverMaxSize = 0;
    std::int32_t driverPreferredSize = 0;
    std::int32_t driverGranularity = 0;
    std::int32_t blockFrames = 0;
    platform::ASIOSampleRate driverSampleRate = 0.0;
    // Read by the buffer switch on the driver's thread.
    std::atomic<bool> outputReadySupported{false};
    std::int32_t inputLatency = 0;
    std::int32_t outputLatency = 0;
    std::atomic<std::int32_t> bufferIndex{1};
    bool running = false;
    // Every buffer switch passes through it, so the control side can tell when none is inside.
    platform::HandOverGate switchGate;
    bool switchStuck = false;
};
