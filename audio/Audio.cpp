#include "audio/Audio.h"

#include "audio/AudioManager.h"
#include "audio/asio/AsioManager.h"
#include "audio/directsound/DXManager.h"
#include "platform/StatusCodes.h"

namespace {}

Audio::Audio() = default;

Audio::~Audio() {
    // Clearing currentDriver here keeps closeProtocol from stopping the same driver a second time.
    // The managers hold a pointer to this object, so they go last, after their driver is closed.
    if (AudioManager* manager = current(); manager != nullptr && currentDriver >= 0) {
        manager->stop();
        manager->closeStreams();
        currentDriver = -1;
    }
    closeProtocol();
    managers[1].reset();
    managers[0].reset();
}

int Audio::start(void* window) {
    managers[kDirectXProtocol] = std::make_unique<DXManager>(this, window);
    managers[kAsioProtocol] = std::make_unique<AsioManager>(this, window);
    // On the first start currentProtocol is -1, so closeProtocol returns without touching a
    // manager.
    if (currentProtocol != kDirectXProtocol) {
        closeProtocol();
        managers[kDirectXProtocol]->activate();
        currentProtocol = kDirectXProtocol;
    }
    publishRenderSampleRate();
    return 0;
}

void Audio::setRenderCallback(AudioRenderCallback callback, void* context) {
    // The context goes first: a pump that sees the new callback also sees its context.
    renderContext.store(context, std::memory_order_relaxed);
    renderCallback.store(callback, std::memory_order_release);
}

// The context stays stored, and a pass that has already loaded the callback still runs it, because
// nothing here waits for that pass.
int Audio::clearRenderCallback() {
    renderCallback.store(nullptr, std::memory_order_release);
    return 0;
}

// The acquire load pairs with the release store in setRenderCallback, which is why a relaxed load
// is enough for the context. Without a callback the outputs keep the zeros that
// AudioManager::process wrote before the call.
int Audio::invokeRenderCallback(float** inputs, int inputCount, float** outputs, int outputCount, int frames) {
    if (AudioRenderCallback callback = renderCallback.load(std::memory_order_acquire); callback != nullptr) {
        callback(inputs, inputCount, outputs, outputCount, frames, renderContext.load(std::memory_order_relaxed));
    }
    return 0;
}

void Audio::setRenderPosition(platform::FrameStamp firstFrame) {
    renderPosition.store(firstFrame.packed(), std::memory_order_relaxed);
}

void Audio::setRenderSampleRate(float rate) { renderSampleRate.store(rate, std::memory_order_relaxed); }

float Audio::getRenderSampleRate() const { return renderSampleRate.load(std::memory_order_relaxed); }

platform::FrameStamp Audio::getRenderPosition() const {
    return platform::FrameStamp::fromPacked(renderPosition.load(std::memory_order_relaxed));
}

AudioManager* Audio::getManager(int index) const {
    // The check must precede the cast, since -1 would turn into a huge unsigned index.
    if (index < 0 || index >= protocolCount) return nullptr;
    return managers[static_cast<std::size_t>(index)].get();
}

AudioManager* Audio::current() const { return getManager(currentProtocol); }

std::string Audio::getProtocolName(int index) {
    AudioManager* manager = getManager(index);
    return manager != nullptr ? manager->getName() : std::string();
}

// With no protocol current the result is the negative index itself, -1. Otherwise it is the code
// from closeDriver, and the protocol counts as closed even if that code reports a failure.
int Audio::closeProtocol() {
    if (currentProtocol < 0) return currentProtocol;
    AudioManager* manager = current();
    if (currentDriver >= 0) {
        manager->stop();
        manager->closeStreams();
        currentDriver = -1;
    }
    const int result = manager->closeDriver();
    currentProtocol = -1;
    return result;
}

int Audio::setProtocol(int index) {
    if (index == currentProtocol) return 0;
    // A lost index counts in the old protocol's driver list; kept, it would make watchDriver open
    // an unrelated driver of the new one.
    lostDriver = -1;
    // A stored protocol index that names no manager must not leave the program without audio.
    if (getManager(index) == nullptr) return -1;
    closeProtocol();
    const int result = managers[static_cast<std::size_t>(index)]->activate();
    // The protocol becomes current even when activate fails; the caller learns of it only from the
    // result. The rate is published afterwards because getSampleRate asks the current manager.
    currentProtocol = index;
    publishRenderSampleRate();
    return result;
}

int Audio::getDriverCount() {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getDriverCount() : 0;
}

std::string Audio::getDriverName(int index) {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getDriverName(index) : std::string();
}

int Audio::setDriver(int index) {
    lostDriver = -1;
    if (index == currentDriver) return 0;
    AudioManager* manager = current();
    if (manager == nullptr) return 0;
    if (currentDriver >= 0) {
        manager->stop();
        manager->closeStreams();
        // Cleared before the open steps, so a failure in any of them returns with no driver
        // current.
        currentDriver = -1;
    }
    if (index >= 0) {
        if (const int result = manager->openDriver(index); result != 0) return result;
        if (const int result = manager->openStreams(0); result != 0) return result;
        if (const int result = manager->start(); result != 0) return result;
    }
    // Reached only when every step gave 0, or when index is -1 and there was nothing to open.
    currentDriver = index;
    return 0;
}

// Suppose driver 2 fails its check: this call closes it, stores 2 in lostDriver and answers Lost.
// Each later call tries setDriver(2), answering None while that fails and Restored once it gives
// 0.
DriverEvent Audio::watchDriver() {
    AudioManager* manager = current();
    if (manager == nullptr) return DriverEvent::None;
    if (currentDriver >= 0) {
        const int error = manager->checkDriver();
        if (error == 0) return DriverEvent::None;
        // Copied first because setDriver(-1) resets currentDriver. It resets lostDriver too, so
        // the loss is recorded only after the closing steps.
        const int lost = currentDriver;
        setDriver(-1);
        // Released at once: a sound server's library may keep what it knew of the old server
        // while any connection to it is open, and the next one would meet that.
        manager->closeDriver();
        lostDriver = lost;
        lostError = error;
        return DriverEvent::Lost;
    }
    if (lostDriver < 0) return DriverEvent::None;
    const int lost = lostDriver;
    if (setDriver(lost) != 0) {
        // The failed setDriver has forgotten the index, so it is put back for the next attempt.
        lostDriver = lost;  // not there yet
        return DriverEvent::None;
    }
    return DriverEvent::Restored;
}

int Audio::getOutputCount() {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getOutputCount() : 0;
}

std::string Audio::getOutputName(int channel) {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getOutputName(channel) : std::string();
}

int Audio::getInputCount() {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getInputCount() : 0;
}

std::string Audio::getInputName(int channel) {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getInputName(channel) : std::string();
}

void Audio::getBufferSizeRange(int& minimum, int& maximum, int& granularity) {
    AudioManager* manager = current();
    if (manager == nullptr) return;
    minimum = manager->getMinBufferSize();
    maximum = manager->getMaxBufferSize();
    granularity = manager->getBufferSizeGranularity();
}

int Audio::getBufferSize() {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getBufferSize() : 0;
}

int Audio::setBufferSize(int frames) {
    AudioManager* manager = current();
    return manager != nullptr ? manager->setBufferSize(frames) : 0;
}

int Audio::isSampleRateSupported(float rate) {
    AudioManager* manager = current();
    // With no protocol current every rate is refused, whereas setSampleRate answers 0 in that
    // case.
    return manager != nullptr ? manager->isSampleRateSupported(rate) : status::kRateNotSupported;
}

int Audio::setSampleRate(float rate) {
    AudioManager* manager = current();
    const int result = manager != nullptr ? manager->setSampleRate(rate) : 0;
    // Published whatever the result, since the manager is asked for the rate it really has.
    publishRenderSampleRate();
    return result;
}

void Audio::publishRenderSampleRate() {
    // The pump publishes its driver's rate before every pass; this is for a render called
    // before any pass (a block the engine is asked for directly).
    setRenderSampleRate(getSampleRate());
}

float Audio::getSampleRate() {
    AudioManager* manager = current();
    return manager != nullptr ? manager->getSampleRate() : 0.0f;
}

bool Audio::hasControlPanel() {
    AudioManager* manager = current();
    return manager != nullptr && manager->hasControlPanel();
}

void Audio::openControlPanel() {
    if (AudioManager* manager = current(); manager != nullptr) manager->openControlPanel();
}
