/*
 * Plays the part of an ASIO driver inside the test process. A TestAsioDriver has only a serial
 * number of its own: it takes its answers from the shared TestAsioDriverState and notes there what
 * the host asked. createBuffers lays out the double buffers and keeps the host's callbacks; after
 * that the test calls switchBuffers to run the host's buffer switch, and buffer to look at the
 * samples. InstalledTestDriver registers a factory whose drivers all share one state.
 */
#include "tests/drivers/doubles/TestAsioDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace platform;

namespace testdoubles {

// The position follows the order of the table given to createBuffers: with two inputs listed
// first, the first output is at 2. Null before createBuffers and after disposeBuffers, when infos
// is empty.
void* TestAsioDriverState::buffer(int position, int half) const {
    if (position < 0 || position >= static_cast<int>(infos.size())) return nullptr;
    return infos[static_cast<std::size_t>(position)].buffers[half & 1];
}

// Runs the host's callback on the calling thread, so its work is done when this returns. Does
// nothing until a createBuffers has succeeded.
void TestAsioDriverState::switchBuffers(int half) {
    if (callbacks.bufferSwitch != nullptr) callbacks.bufferSwitch(half, ASIOTrue);
}

// serial_ takes the count before it is raised, so the first driver is 0 and the second 1: with
// goneBefore at 1 the first is gone and the second answers. state_ must stay declared before
// serial_, which reads through it.
TestAsioDriver::TestAsioDriver(std::shared_ptr<TestAsioDriverState> state)
    : state_(std::move(state)), serial_(state_->created) {
    ++state_->created;
}

TestAsioDriver::~TestAsioDriver() { ++state_->destroyed; }

bool TestAsioDriver::init(void* sysRef) {
    state_->sysRef = sysRef;
    return state_->initSucceeds && !isGone();
}

void TestAsioDriver::getDriverName(char name[kAsioNameBytes]) { std::strcpy(name, "Test"); }
std::int32_t TestAsioDriver::getDriverVersion() { return 7; }
void TestAsioDriver::getErrorMessage(char text[kAsioErrorMessageBytes]) { std::strcpy(text, "test driver refused"); }

ASIOError TestAsioDriver::start() {
    if (isGone()) return ASE_NotPresent;
    ++state_->startCalls;
    if (state_->startError != ASE_OK) return state_->startError;
    state_->started = true;
    return ASE_OK;
}

ASIOError TestAsioDriver::stop() {
    ++state_->stopCalls;
    state_->started = false;
    return ASE_OK;
}

ASIOError TestAsioDriver::getChannels(std::int32_t* inputs, std::int32_t* outputs) {
    if (isGone()) return ASE_NotPresent;
    *inputs = state_->inputs;
    *outputs = state_->outputs;
    return ASE_OK;
}

ASIOError TestAsioDriver::getLatencies(std::int32_t* input, std::int32_t* output) {
    *input = state_->bufferSize;
    *output = 2 * state_->bufferSize;
    return ASE_OK;
}

ASIOError TestAsioDriver::getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                                        std::int32_t* granularity) {
    if (isGone()) return ASE_NotPresent;
    *minimum = state_->minSize;
    *maximum = state_->maxSize;
    *preferred = state_->preferredSize;
    *granularity = state_->granularity;
    return ASE_OK;
}

ASIOError TestAsioDriver::canSampleRate(ASIOSampleRate rate) {
    if (isGone()) return ASE_NotPresent;
    return std::find(state_->rates.begin(), state_->rates.end(), rate) != state_->rates.end() ? ASE_OK : ASE_NoClock;
}

ASIOError TestAsioDriver::getSampleRate(ASIOSampleRate* rate) {
    if (isGone()) return ASE_NotPresent;
    if (state_->getSampleRateError != ASE_OK) return state_->getSampleRateError;
    *rate = state_->rate;
    return ASE_OK;
}

ASIOError TestAsioDriver::setSampleRate(ASIOSampleRate rate) {
    if (isGone()) return ASE_NotPresent;
    // Noted before the error check, so that refused rates are listed too.
    state_->setRates.push_back(rate);
    if (state_->setSampleRateError != ASE_OK) return state_->setSampleRateError;
    state_->rate = rate;
    return ASE_OK;
}

ASIOError TestAsioDriver::getChannelInfo(ASIOChannelInfo* info) {
    if (isGone()) return ASE_NotPresent;
    info->type = state_->type;
    info->isActive = ASIOFalse;
    info->channelGroup = 0;
    std::snprintf(info->name, kAsioNameBytes, "Test %s %d", info->isInput != ASIOFalse ? "In" : "Out",
                  info->channel + 1);
    return ASE_OK;
}

ASIOError TestAsioDriver::createBuffers(ASIOBufferInfo* infos, std::int32_t channelCount, std::int32_t bufferSize,
                                        const ASIOCallbacks* callbacks) {
    if (isGone()) return ASE_NotPresent;
    ++state_->createBuffersCalls;
    if (state_->createBuffersError != ASE_OK) return state_->createBuffersError;
    state_->bufferSize = bufferSize;
    state_->bufferChannels = channelCount;
    // Eight bytes a sample covers every type; the floats start at zero.
    const std::size_t half = static_cast<std::size_t>(bufferSize) * 2;
    // With 4 channels of 100 samples a half is 200 floats (800 bytes) and the whole block 1600
    // floats; channel 2 starts at float 800, its second half at 1000.
    state_->memory.assign(static_cast<std::size_t>(channelCount) * 2 * half, 0.0f);
    for (std::int32_t i = 0; i < channelCount; ++i) {
        float* base = state_->memory.data() + static_cast<std::size_t>(i) * 2 * half;
        infos[i].buffers[0] = base;
        infos[i].buffers[1] = base + half;
    }
    // Copied only now, with the buffer pointers filled in, since buffer() reads them from here.
    state_->infos.assign(infos, infos + channelCount);
    state_->callbacks = *callbacks;
    return ASE_OK;
}

ASIOError TestAsioDriver::disposeBuffers() {
    ++state_->disposeCalls;
    state_->infos.clear();
    return ASE_OK;
}

ASIOError TestAsioDriver::controlPanel() {
    ++state_->controlPanelCalls;
    return state_->controlPanelAnswer;
}

ASIOError TestAsioDriver::outputReady() {
    state_->outputReadyCalls.fetch_add(1, std::memory_order_relaxed);
    return state_->outputReadyAnswer;
}

namespace {
std::shared_ptr<TestAsioDriverState> orNew(std::shared_ptr<TestAsioDriverState> state) {
    return state ? state : std::make_shared<TestAsioDriverState>();
}
}  // namespace

// state is declared before registration_, so it is already set when the factory copies the
// pointer.
InstalledTestDriver::InstalledTestDriver(std::string name, std::shared_ptr<TestAsioDriverState> given)
    : state(orNew(std::move(given))),
      registration_(std::move(name), [s = state] { return std::make_unique<TestAsioDriver>(s); }) {}

}  // namespace testdoubles
