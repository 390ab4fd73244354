#pragma once
// A ring of interleaved float frames from one producer (the audio thread) to one consumer (the
// recorder's writer thread). Positions are counts of samples that only grow; each side stores its
// own with release after touching the samples and loads the other's with acquire. Neither side
// ever waits: a block that does not fit is refused whole, and the producer counts it dropped.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class FrameRing {
public:
    // UI thread, before either side runs.
    FrameRing(int channels, std::size_t frames)
        : channels_(static_cast<std::size_t>(channels)), samples_(frames * static_cast<std::size_t>(channels)) {}

    std::size_t channels() const { return channels_; }

    // Producer: `frames` frames, channel c from planar[c] (or silence for a channel not given).
    // False, with nothing written, when they do not fit.
    bool push(const float* const* planar, int planarCount, int frames) {
        const std::uint64_t write = write_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        const std::size_t needed = static_cast<std::size_t>(frames) * channels_;
        if (samples_.size() - static_cast<std::size_t>(write - read) < needed) return false;
        std::size_t at = static_cast<std::size_t>(write % samples_.size());
        for (int n = 0; n < frames; ++n) {
            for (std::size_t c = 0; c < channels_; ++c) {
                const float* channel = static_cast<int>(c) < planarCount ? planar[c] : nullptr;
                samples_[at] = channel != nullptr ? channel[n] : 0.0f;
                if (++at == samples_.size()) at = 0;
            }
        }
        write_.store(write + needed, std::memory_order_release);
        return true;
    }

    // Consumer: copies up to `maxFrames` whole frames into `out`; how many it copied.
    std::size_t pop(float* out, std::size_t maxFrames) {
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        const std::uint64_t write = write_.load(std::memory_order_acquire);
        const std::size_t frames = std::min(static_cast<std::size_t>(write - read) / channels_, maxFrames);
        const std::size_t count = frames * channels_;
        std::size_t at = static_cast<std::size_t>(read % samples_.size());
        const std::size_t first = std::min(count, samples_.size() - at);
        std::copy_n(samples_.data() + at, first, out);
        std::copy_n(samples_.data(), count - first, out + first);
        read_.store(read + count, std::memory_order_release);
        return frames;
    }

private:
    const std::size_t channels_;
    std::vector<float> samples_;
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
};
