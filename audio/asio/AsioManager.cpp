#include "audio/asio/AsioManager.h"

#include "audio/asio/AsioAudioIn.h"
#include "audio/asio/AsioAudioOut.h"
#include "audio/asio/AsioErrors.h"
#include "platform/ErrorReporter.h"
#include "platform/asio/AsioHost.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace {

// The driver's callbacks are plain functions; this is how they find the manager.
std::atomic<AsioManager*> theManager{nullptr};

constexpr double kFallbackRate = 44100.0;
constexpr double kHighestAcceptedRate = 96000.0;

}  // namespace

AsioManager::AsioManager(AudioRenderHost* ownerHost, void* window) : AudioManager(ownerHost) {
    driverInfo.sysRef = window;
    theManager.store(this, std::memory_order_release);
    listDrivers();
}

AsioManager::~AsioManager() {
    {
        std::lock_guard lock(controlMutex);
        if (running) stop();
        withdrawPasses();
        if (!switchesLeft(deadlineIn(kSwitchWait))) retireStreams();
        if (buffersCreated) ASIODisposeBuffers();
        buffersCreated = false;
        AudioManager::closeDriver();
    }
    releaseDriver();
    driverNames.reset();
    if (driverList) driverList->removeCurrentDriver();
    driverList.reset();
    AsioManager* self = this;
    theManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void AsioManager::releaseDriver() {
    bool loaded = false;
    {
        std::lock_guard lock(controlMutex);
        loaded = driverLoaded;
        driverLoaded = false;
        currentDriverIndex = -1;
    }
    if (loaded) ASIOExit();
}

void AsioManager::listDrivers() {
    if (!driverNames) driverNames = std::make_unique<std::array<std::array<char, kAsioNameBytes>, kMaxDrivers>>();
    if (!driverList) driverList = std::make_unique<AsioDriverList>();
    std::array<char*, kMaxDrivers> names{};
    for (int i = 0; i < kMaxDrivers; ++i)
        names[static_cast<std::size_t>(i)] = (*driverNames)[static_cast<std::size_t>(i)].data();
    driverCount = driverList->getDriverNames(names.data(), kMaxDrivers);
}

std::string AsioManager::getName() { return "Asio"; }

int AsioManager::getDriverCount() { return driverCount; }

std::string AsioManager::getDriverName(int driverIndex) {
    if (driverIndex < 0 || driverIndex >= driverCount || !driverNames) return "none (index error)";
    const std::string stored((*driverNames)[static_cast<std::size_t>(driverIndex)].data());
    if (stored.find("Asio") != std::string::npos || stored.find("ASIO") != std::string::npos) return stored;
    return "Asio " + stored;
}

bool AsioManager::loadedDriverAnswers() {
    ASIOSampleRate rate = 0.0;
    return driverLoaded && ASIOGetSampleRate(&rate) != ASE_NotPresent;
}

int AsioManager::openDriver(int driverIndex) {
    // A driver whose device went away (a JACK server that stopped) is loaded afresh, so the
    // same driver can be chosen again once its device is back.
    {
        std::lock_guard lock(controlMutex);
        if (driverIndex == currentDriverIndex && loadedDriverAnswers()) return 0;
    }
    closeDriver();
    std::lock_guard lock(controlMutex);
    minBufferSize = 0;
    maxBufferSize = 0;
    preferredBufferSize = 0;
    bufferSizeGranularity = 0;
    bufferSize.store(-1, std::memory_order_relaxed);
    if (!driverList) listDrivers();

    bool loaded = false;
    if (driverIndex >= 0 && driverIndex < driverCount) {
        const char* name = (*driverNames)[static_cast<std::size_t>(driverIndex)].data();
        loaded = driverList->loadDriver(name);
        if (!loaded) {
            ASIOExit();
            loaded = driverList->loadDriver(name);
        }
    }
    buffersCreated = false;
    inputChannelCount = 0;
    outputChannelCount = 0;
    channelCount = 0;
    blockFrames = 0;
    bufferIndex.store(1, std::memory_order_relaxed);
    if (!loaded || ASIOInit(&driverInfo) != ASE_OK) {
        ASIOExit();
        driverLoaded = false;
        return status::kAsioLoadFailed;
    }
    driverLoaded = true;

    const ASIOError rateError = ASIOGetSampleRate(&driverSampleRate);
    if (rateError != ASE_OK) {
        reportError({Problem::AsioSampleRateUnknown, static_cast<int>(rateError), {}});
        driverSampleRate = kFallbackRate;
    } else if (driverSampleRate <= 0.0 || driverSampleRate > kHighestAcceptedRate) {
        if (ASIOSetSampleRate(kFallbackRate) == ASE_OK) driverSampleRate = kFallbackRate;
    }

    outputReadySupported.store(ASIOOutputReady() == ASE_OK, std::memory_order_relaxed);

    callbacks.bufferSwitch = &AsioManager::onBufferSwitch;
    callbacks.sampleRateDidChange = &AsioManager::onSampleRateDidChange;
    callbacks.asioMessage = &AsioManager::onMessage;
    callbacks.bufferSwitchTimeInfo = &AsioManager::onBufferSwitchTimeInfo;

    std::int32_t driverInputs = 0;
    std::int32_t driverOutputs = 0;
    ASIOGetChannels(&driverInputs, &driverOutputs);
    readBufferSizes();
    driverInputs = std::clamp(driverInputs, 0, static_cast<std::int32_t>(kMaxChannels));
    driverOutputs = std::clamp(driverOutputs, 0, static_cast<std::int32_t>(kMaxChannels));
    // The inputs first, then the outputs, in one table.
    for (std::int32_t i = 0; i < driverInputs; ++i) {
        ASIOChannelInfo& info = describeChannel(i, i, ASIOTrue);
        addInput(std::make_unique<AsioAudioIn>(i, info.name, this, &info));
    }
    inputChannelCount = driverInputs;
    for (std::int32_t j = 0; j < driverOutputs; ++j) {
        ASIOChannelInfo& info = describeChannel(driverInputs + j, j, ASIOFalse);
        addOutput(std::make_unique<AsioAudioOut>(j, info.name, this, &info));
    }
    outputChannelCount = driverOutputs;
    currentDriverIndex = driverIndex;
    return 0;
}

ASIOChannelInfo& AsioManager::describeChannel(std::int32_t position, std::int32_t channel, ASIOBool isInput) {
    const auto p = static_cast<std::size_t>(position);
    channelInfos[p] = ASIOChannelInfo{};
    channelInfos[p].channel = channel;
    channelInfos[p].isInput = isInput;
    bufferInfos[p] = ASIOBufferInfo{isInput, channel, {nullptr, nullptr}};
    channelMap[p] = position;
    ASIOGetChannelInfo(&channelInfos[p]);
    // The driver's name may fill the field: the stream's name must end inside it.
    channelInfos[p].name[kAsioNameBytes - 1] = '\0';
    ++channelCount;
    return channelInfos[p];
}

void AsioManager::readBufferSizes() {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t preferred = 0;
    std::int32_t granularity = 0;
    if (ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity) != ASE_OK) return;
    driverMinSize = minimum;
    driverMaxSize = maximum;
    driverPreferredSize = preferred;
    driverGranularity = granularity;
    minBufferSize = minimum;
    maxBufferSize = maximum;
    preferredBufferSize = preferred;
    bufferSizeGranularity = granularity;
    if (bufferSize.load(std::memory_order_relaxed) == -1) bufferSize.store(preferred, std::memory_order_relaxed);
}

int AsioManager::openStreams(int /*frames*/) {
    std::lock_guard lock(controlMutex);
    if (!driverLoaded || currentDriverIndex < 0) return status::kAsioNoDriver;
    if (buffersCreated) {
        ASIODisposeBuffers();
        buffersCreated = false;
    }
    // The driver's sizes may have changed since it was loaded (its period changed, or its panel
    // chose another size): buffers of an old size would run blocks of the wrong length.
    const std::int32_t previousSize = bufferSize.exchange(-1, std::memory_order_relaxed);
    readBufferSizes();
    if (bufferSize.load(std::memory_order_relaxed) == -1) bufferSize.store(previousSize, std::memory_order_relaxed);
    const ASIOError rateError = ASIOGetSampleRate(&driverSampleRate);
    if (rateError != ASE_OK) return mapAsioError(rateError);
    const double wanted = static_cast<double>(getSampleRate());
    if (driverSampleRate != wanted) {
        if (ASIOCanSampleRate(wanted) != ASE_OK) {
            // A driver on a clock of its own (a JACK server runs at the rate it was started
            // with) cannot be moved to the chosen rate: play at its rate rather than not at
            // all. The engine sees the new rate and passes it on to the instruments.
            sampleRate.store(static_cast<float>(driverSampleRate), std::memory_order_relaxed);
        } else if (const ASIOError e = ASIOSetSampleRate(wanted); e != ASE_OK) {
            return mapAsioError(e);
        } else {
            driverSampleRate = wanted;
        }
    }
    std::int32_t block = 0;
    const std::int32_t chosen = bufferSize.load(std::memory_order_relaxed);
    if (driverMinSize == driverMaxSize && driverMaxSize == driverPreferredSize) {
        block = driverPreferredSize;
    } else {
        block = chosen == -1 ? driverPreferredSize : chosen;
    }
    if (block <= 0) return status::kAsioInvalidMode;  // the driver never told its sizes
    blockFrames = block;
    if (const int result = AudioManager::openStreams(block); result != 0) return result;
    if (const ASIOError e = ASIOCreateBuffers(bufferInfos.data(), channelCount, block, &callbacks); e != ASE_OK) {
        return mapAsioError(e);
    }
    buffersCreated = true;
    ASIOGetLatencies(&inputLatency, &outputLatency);
    return 0;
}

int AsioManager::closeStreams() {
    std::lock_guard lock(controlMutex);
    if (running) stop();
    withdrawPasses();
    if (!switchesLeft(deadlineIn(kSwitchWait))) retireStreamsOfStuckSwitch();
    if (buffersCreated) {
        ASIODisposeBuffers();
        buffersCreated = false;
    }
    return AudioManager::closeStreams();
}

bool AsioManager::switchesLeft(Deadline deadline) {
    switchStuck = !switchGate.waitForLeave(switchStuck ? std::chrono::steady_clock::now() : deadline);
    // What a stuck switch kept alive is free once it has left.
    if (!switchStuck) releaseRetiredStreams();
    // Not reported here: the driver that runs the switch knows it is stuck, and says so.
    return !switchStuck;
}

void AsioManager::retireStreamsOfStuckSwitch() {
    retireStreams();
    // Loaded afresh, the driver makes new streams; until then there are none to open.
    currentDriverIndex = -1;
}

int AsioManager::start() {
    std::lock_guard lock(controlMutex);
    if (!driverLoaded || !buffersCreated) return status::kAsioNotReadyToStart;
    // One pass before the driver runs fills the output rings and the first half.
    process();
    const ASIOError e = ASIOStart();
    running = e == ASE_OK;
    return mapAsioError(e);
}

int AsioManager::stop() {
    std::lock_guard lock(controlMutex);
    // Taken before the driver's own wait for its switch, so the two waits do not add up.
    const Deadline deadline = deadlineIn(kSwitchWait);
    if (running) ASIOStop();
    running = false;
    switchesLeft(deadline);
    return 0;
}

int AsioManager::activate() {
    std::lock_guard lock(controlMutex);
    listDrivers();
    return 0;
}

int AsioManager::closeDriver() {
    {
        std::lock_guard lock(controlMutex);
        closeStreams();
        AudioManager::closeDriver();
    }
    releaseDriver();
    return 0;
}

int AsioManager::checkDriver() {
    std::lock_guard lock(controlMutex);
    if (!driverLoaded) return 0;
    ASIOSampleRate rate = 0.0;
    return ASIOGetSampleRate(&rate) == ASE_NotPresent ? mapAsioError(ASE_NotPresent) : 0;
}

int AsioManager::setBufferSize(int /*frames*/) {
    // The driver chooses its block size (its preferred size, set in its own panel).
    return 0;
}

bool AsioManager::hasControlPanel() { return true; }

int AsioManager::openControlPanel() { return mapAsioError(ASIOControlPanel()); }

int AsioManager::isSampleRateSupported(float rate) {
    std::lock_guard lock(controlMutex);
    if (!driverLoaded) return status::kAsioRateQueryWithoutDriver;
    return ASIOCanSampleRate(static_cast<double>(rate)) != ASE_OK ? status::kRateNotSupported : 0;
}

int AsioManager::setSampleRate(float rate) {
    std::lock_guard lock(controlMutex);
    if (!driverLoaded) return status::kAsioNoDriver;
    if (ASIOCanSampleRate(static_cast<double>(rate)) != ASE_OK) return status::kRateNotSupported;
    const float previous = sampleRate.exchange(rate, std::memory_order_relaxed);
    if (const ASIOError e = ASIOSetSampleRate(static_cast<double>(rate)); e != ASE_OK) {
        sampleRate.store(previous, std::memory_order_relaxed);
        return mapAsioError(e);
    }
    return 0;
}

void* AsioManager::outputBuffer(std::int32_t outputIndex) const {
    const auto p = static_cast<std::size_t>(channelMap[static_cast<std::size_t>(inputChannelCount + outputIndex)]);
    return bufferInfos[p].buffers[bufferIndex.load(std::memory_order_relaxed)];
}

void* AsioManager::inputBuffer(std::int32_t inputIndex) const {
    const auto p = static_cast<std::size_t>(channelMap[static_cast<std::size_t>(inputIndex)]);
    return bufferInfos[p].buffers[bufferIndex.load(std::memory_order_relaxed)];
}

void AsioManager::bufferSwitch(std::int32_t index, platform::FrameStamp firstFrame) {
    const HandOverGate::Inside inside(switchGate);
    bufferIndex.store(index & 1, std::memory_order_relaxed);
    // Output-ready goes out before the new block is written.
    if (outputReadySupported.load(std::memory_order_relaxed)) ASIOOutputReady();
    setBlockPosition(firstFrame);
    process();
}

void AsioManager::onBufferSwitch(std::int32_t index, ASIOBool /*processNow*/) {
    if (AsioManager* m = theManager.load(std::memory_order_acquire); m != nullptr) m->bufferSwitch(index);
}

ASIOTime* AsioManager::onBufferSwitchTimeInfo(ASIOTime* params, std::int32_t index, ASIOBool /*processNow*/) {
    // The block's sample position is where it sits on the driver's clock (the JACK driver gives
    // the server's frame time); MIDI stamped on that clock then lands on its frame.
    platform::FrameStamp firstFrame;
    if (params != nullptr && (params->timeInfo.flags & kSamplePositionValid) != 0) {
        firstFrame = platform::FrameStamp::at(params->timeInfo.samplePosition.lo);
    }
    if (AsioManager* m = theManager.load(std::memory_order_acquire); m != nullptr) m->bufferSwitch(index, firstFrame);
    return params;
}

void AsioManager::onSampleRateDidChange(ASIOSampleRate /*rate*/) {}

std::int32_t AsioManager::onMessage(std::int32_t selector, std::int32_t value, void* /*message*/, double* /*opt*/) {
    switch (selector) {
    case kAsioSelectorSupported:
        switch (value) {
        case kAsioEngineVersion:
        case kAsioResetRequest:
        case kAsioResyncRequest:
        case kAsioLatenciesChanged:
        case kAsioSupportsTimeInfo:
        case kAsioSupportsTimeCode:
        case kAsioMMCCommand: return 1;
        default: return 0;
        }
    case kAsioEngineVersion: return 2;
    case kAsioResetRequest:
        if (AsioManager* m = theManager.load(std::memory_order_acquire); m != nullptr) m->restart();
        return 1;
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
    case kAsioSupportsTimeInfo: return 1;
    default: return 0;
    }
}

void AsioManager::restart() {
    std::lock_guard lock(controlMutex);
    // Only a running driver is restarted: one the user-interface thread stopped or closed in the
    // meantime stays so, and reads the new sizes when its streams are opened again.
    if (!driverLoaded || !running) return;
    stop();
    closeStreams();
    // The driver stays loaded and current (reopening the current driver does nothing), and the
    // buffers are made again with the sizes the driver reports now.
    openStreams(0);
    start();
}
