#include "app/record/AudioRecorder.h"

#include <cmath>

namespace {

constexpr std::size_t kChunkFrames = 4096;
// How long the writer sleeps when the ring is empty: a small share of the ring's seconds.
constexpr std::chrono::milliseconds kIdle{10};

std::size_t chunkSamples(FrameFormat format) {
    return kChunkFrames * static_cast<std::size_t>(std::max(format.channels, 1));
}

}  // namespace

AudioRecorder::AudioRecorder(FrameFormat format, RecordSink& sink, double ringSeconds, int channelsInUse)
    : ring_(format, static_cast<std::size_t>(std::ceil(format.rate * ringSeconds)) *
                        static_cast<std::size_t>(std::max(format.channels, 1))),
      sink_(sink),
      channelsInUse_(channelsInUse),
      blockFormat_(format),
      chunk_(chunkSamples(format)),
      lastCheckpoint_(std::chrono::steady_clock::now()) {
    writer_ = std::thread([this] { writerLoop(); });
}

AudioRecorder::~AudioRecorder() { finish(); }

void AudioRecorder::onBlock(const float* const* outputs, int outputCount, int frames, float sampleRate) {
    // The first channels of the block, as many as the take holds: the numbering stays the driver's.
    outputCount = takeChannels(outputCount, channelsInUse_);
    if (frames <= 0 || outputCount <= 0) return;
    const FrameFormat format{outputCount, sampleRate > 0.0f ? static_cast<double>(sampleRate) : blockFormat_.rate};
    blockFormat_ = format;
    offered_.fetch_add(frames, std::memory_order_relaxed);
    seconds_.store(seconds_.load(std::memory_order_relaxed) + frames / format.rate, std::memory_order_relaxed);
    if (!ring_.push(outputs, frames, format)) dropped_.fetch_add(frames, std::memory_order_relaxed);
}

void AudioRecorder::finish() {
    finishing_.store(true, std::memory_order_release);
    if (writer_.joinable()) writer_.join();
}

void AudioRecorder::fail() { failed_.store(true, std::memory_order_release); }

bool AudioRecorder::writeWaiting() {
    bool moved = false;
    if (const auto format = ring_.takeFormatChange()) {
        moved = true;
        chunk_.resize(chunkSamples(*format));
        if (!failed_.load(std::memory_order_relaxed) && !sink_.beginFormat(*format)) fail();
        unsaved_ = false;  // a sink closes the file it leaves whole
    }
    const std::size_t frames = ring_.pop(chunk_.data(), kChunkFrames);
    if (frames == 0) return moved;
    // After a failed write the frames are still taken out, so the audio thread finds room; they
    // are lost either way.
    if (!failed_.load(std::memory_order_relaxed)) {
        if (sink_.write(chunk_.data(), frames)) {
            written_.fetch_add(static_cast<std::int64_t>(frames), std::memory_order_relaxed);
            unsaved_ = true;
        } else {
            fail();
        }
    }
    return true;
}

void AudioRecorder::writerLoop() {
    while (!finishing_.load(std::memory_order_acquire)) {
        const bool moved = writeWaiting();
        // Also while the writing never catches up: a crash then costs as little as ever.
        const auto now = std::chrono::steady_clock::now();
        if (unsaved_ && now - lastCheckpoint_ >= kCheckpointInterval) {
            if (!failed_.load(std::memory_order_relaxed) && !sink_.checkpoint()) fail();
            lastCheckpoint_ = now;
            unsaved_ = false;
        }
        if (!moved) std::this_thread::sleep_for(kIdle);
    }
    // The audio thread has let go: what is left in the ring is the recording's end.
    while (writeWaiting()) {
    }
}
