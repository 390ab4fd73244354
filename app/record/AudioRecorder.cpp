#include "AudioRecorder.h"

#include <chrono>
#include <cmath>

namespace {

constexpr std::size_t kChunkFrames = 4096;
// How long the writer sleeps when the ring is empty: a small share of the ring's seconds.
constexpr std::chrono::milliseconds kIdle{10};

}  // namespace

AudioRecorder::AudioRecorder(int channels, double rate, Write write, double ringSeconds)
    : ring_(channels, static_cast<std::size_t>(std::ceil(rate * ringSeconds))),
      write_(std::move(write)),
      chunk_(kChunkFrames * static_cast<std::size_t>(channels)) {
    writer_ = std::thread([this] { writerLoop(); });
}

AudioRecorder::~AudioRecorder() { finish(); }

void AudioRecorder::onBlock(const float* const* outputs, int outputCount, int frames) {
    offered_.fetch_add(frames, std::memory_order_relaxed);
    if (!ring_.push(outputs, outputCount, frames)) dropped_.fetch_add(frames, std::memory_order_relaxed);
}

void AudioRecorder::finish() {
    finishing_.store(true, std::memory_order_release);
    if (writer_.joinable()) writer_.join();
}

std::size_t AudioRecorder::writeWaiting() {
    const std::size_t frames = ring_.pop(chunk_.data(), kChunkFrames);
    if (frames == 0) return 0;
    // After a failed write the frames are still taken out, so the audio thread finds room; they
    // are lost either way.
    if (!failed_.load(std::memory_order_relaxed)) {
        if (write_(chunk_.data(), frames)) {
            written_.fetch_add(static_cast<std::int64_t>(frames), std::memory_order_relaxed);
        } else {
            failed_.store(true, std::memory_order_relaxed);
        }
    }
    return frames;
}

void AudioRecorder::writerLoop() {
    while (!finishing_.load(std::memory_order_acquire)) {
        if (writeWaiting() == 0) std::this_thread::sleep_for(kIdle);
    }
    // The audio thread has let go: what is left in the ring is the recording's end.
    while (writeWaiting() != 0) {
    }
}
