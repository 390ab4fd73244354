#include "audio/AudioManager.h"

#include <algorithm>
#include <utility>

namespace {

// Calls `call` on each stream in table order and stops at the first nonzero result, leaving the
// streams before it as they are.
template <typename Table, typename Call>
int untilFailure(Table& table, int count, Call call) {
    for (int i = 0; i < count; ++i) {
        if (table[i] == nullptr) continue;
        if (const int result = call(*table[i]); result != 0) return result;
    }
    return 0;
}

// The count is published after the entry, so a reader that sees it also sees the stream.
template <typename Stream>
bool appendStream(std::array<std::unique_ptr<Stream>, AudioManager::kMaxStreams>& table,
                  std::atomic<std::int32_t>& count, std::unique_ptr<Stream> stream) {
    const int position = count.load(std::memory_order_relaxed);
    if (stream == nullptr || position >= AudioManager::kMaxStreams) return false;
    table[position] = std::move(stream);
    count.store(position + 1, std::memory_order_release);
    return true;
}

}  // namespace

AudioManager::AudioManager(AudioRenderHost* ownerHost) : owner(ownerHost) {}

template <typename InputCall, typename OutputCall>
int AudioManager::forEachStream(InputCall inputCall, OutputCall outputCall) {
    if (const int result = untilFailure(inputs, getInputCount(), inputCall); result != 0) return result;
    return untilFailure(outputs, getOutputCount(), outputCall);
}

AudioManager::~AudioManager() {
    // The facade closes the driver first; whatever is left still belongs to this manager.
    inputCount.store(0, std::memory_order_relaxed);
    outputCount.store(0, std::memory_order_relaxed);
    // A pass stuck in a plug-in may come back to these at any time until the process ends.
    for (auto& stream : retiredInputs) static_cast<void>(stream.release());
    for (auto& stream : retiredOutputs) static_cast<void>(stream.release());
}

void AudioManager::releaseRetiredStreams() {
    retiredInputs.clear();
    retiredOutputs.clear();
}

void AudioManager::retireStreams() {
    const int inputTotal = inputCount.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; i < inputTotal; ++i) retiredInputs.push_back(std::move(inputs[i]));
    const int outputTotal = outputCount.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; i < outputTotal; ++i) retiredOutputs.push_back(std::move(outputs[i]));
}

int AudioManager::openStreams(int frames) {
    return forEachStream([frames](AudioIn& in) { return in.open(frames); },
                         [frames](AudioOut& out) { return out.open(frames); });
}

int AudioManager::closeStreams() {
    return forEachStream([](AudioIn& in) { return in.close(); }, [](AudioOut& out) { return out.close(); });
}

int AudioManager::getOutputCount() { return outputCount.load(std::memory_order_acquire); }

std::string AudioManager::getOutputName(int channel) {
    const AudioOut* stream = getOutput(channel);
    return stream != nullptr ? stream->getName() : std::string();
}

int AudioManager::getInputCount() { return inputCount.load(std::memory_order_acquire); }

std::string AudioManager::getInputName(int channel) {
    const AudioIn* stream = getInput(channel);
    return stream != nullptr ? stream->getName() : std::string();
}

int AudioManager::start() {
    return forEachStream([](AudioIn& in) { return in.start(); }, [](AudioOut& out) { return out.start(); });
}

int AudioManager::stop() {
    return forEachStream([](AudioIn& in) { return in.stop(); }, [](AudioOut& out) { return out.stop(); });
}

int AudioManager::activate() { return 0; }

int AudioManager::checkDriver() { return 0; }

int AudioManager::closeDriver() {
    // The counts drop first, so nothing that reads them meets a destroyed stream.
    const int inputsToDestroy = inputCount.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; i < inputsToDestroy; ++i) inputs[i].reset();
    const int outputsToDestroy = outputCount.exchange(0, std::memory_order_acq_rel);
    for (int i = 0; i < outputsToDestroy; ++i) outputs[i].reset();
    return 0;
}

int AudioManager::getMinBufferSize() { return minBufferSize; }
int AudioManager::getMaxBufferSize() { return maxBufferSize; }
int AudioManager::getPreferredBufferSize() { return preferredBufferSize; }
int AudioManager::getBufferSizeGranularity() { return bufferSizeGranularity; }
int AudioManager::getBufferSize() { return bufferSize.load(std::memory_order_relaxed); }
int AudioManager::openControlPanel() { return -1; }
float AudioManager::getSampleRate() { return sampleRate.load(std::memory_order_relaxed); }

int AudioManager::getFramesToRender() {
    int frames = 0;
    const int outputTotal = getOutputCount();
    for (int i = 0; i < outputTotal; ++i) frames = std::max(frames, outputs[i]->getWritableFrames());
    const int inputTotal = getInputCount();
    for (int i = 0; i < inputTotal; ++i) frames = std::min(frames, inputs[i]->getReadableFrames(frames));
    return frames;
}

int AudioManager::process() {
    const std::uint32_t generation = passGeneration.load(std::memory_order_seq_cst);
    captureInputs();
    const int inputTotal = getInputCount();
    const int outputTotal = getOutputCount();
    // The rings of a back end that gives positions are empty between its passes, so the frames
    // rendered now are the block the driver plays, in order.
    platform::FrameStamp position =
        platform::FrameStamp::fromPacked(blockPosition.exchange(0, std::memory_order_relaxed));
    int frames = getFramesToRender();
    while (frames > 0) {
        inputsFilled = std::max(inputsFilled, inputTotal);
        outputsFilled = std::max(outputsFilled, outputTotal);
        for (int i = 0; i < inputTotal; ++i) {
            int got = 0;
            inputs[i]->getReadBuffer(frames, inputBuffers[i], got);
            // An input short of frames ends this period: nothing rendered, nothing delivered.
            if (got != frames) return 0;
        }
        // Entries past the count are null already, but for those a larger count filled before.
        std::fill(inputBuffers.begin() + inputTotal, inputBuffers.begin() + inputsFilled, nullptr);
        inputsFilled = inputTotal;

        // Each output is asked for what the one before it granted, so all render the same count.
        for (int l = 0; l < outputTotal; ++l) {
            int got = 0;
            outputs[l]->getWriteBuffer(frames, outputBuffers[l], got);
            frames = got;
            std::fill_n(outputBuffers[l], frames, 0.0f);
        }
        std::fill(outputBuffers.begin() + outputTotal, outputBuffers.begin() + outputsFilled, nullptr);
        outputsFilled = outputTotal;

        // An output without a ring grants nothing; asking again would only spin on this thread.
        if (frames <= 0) break;
        if (owner != nullptr) {
            owner->setRenderPosition(position);
            owner->setRenderSampleRate(sampleRate.load(std::memory_order_relaxed));
            owner->invokeRenderCallback(inputBuffers.data(), inputTotal, outputBuffers.data(), outputTotal, frames);
            // The render may have been stuck long enough for the control thread to give up on
            // this pass: the tables may hold other streams now.
            if (passGeneration.load(std::memory_order_seq_cst) != generation) return 0;
        }
        position = position.plus(static_cast<std::uint32_t>(frames));
        frames = getFramesToRender();
    }
    deliverOutputs();
    return 0;
}

void AudioManager::captureInputs() {
    const int inputTotal = getInputCount();
    for (int i = 0; i < inputTotal; ++i) inputs[i]->capture();
}

void AudioManager::deliverOutputs() {
    const int outputTotal = getOutputCount();
    for (int i = 0; i < outputTotal; ++i) outputs[i]->deliver();
}

AudioOut* AudioManager::getOutput(int channel) const {
    if (channel < 0 || channel >= outputCount.load(std::memory_order_acquire)) return nullptr;
    return outputs[channel].get();
}

AudioIn* AudioManager::getInput(int channel) const {
    if (channel < 0 || channel >= inputCount.load(std::memory_order_acquire)) return nullptr;
    return inputs[channel].get();
}

bool AudioManager::addOutput(std::unique_ptr<AudioOut> stream) {
    return appendStream(outputs, outputCount, std::move(stream));
}

bool AudioManager::addInput(std::unique_ptr<AudioIn> stream) {
    return appendStream(inputs, inputCount, std::move(stream));
}
