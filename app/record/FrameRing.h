#pragma once
// A ring of interleaved float frames from one producer (the audio thread) to one consumer (the
// recorder's writer thread). Positions are counts of samples that only grow; each side stores its
// own with release after touching the samples and loads the other's with acquire. Neither side
// ever waits: a block that does not fit is refused whole, and the producer counts it dropped.
//
// The frames carry their format. A block in a format other than the one before leaves a mark
// (its position and format) in a small ring of marks, published before its samples; the
// consumer takes the mark when its reading reaches that position, so every sample is read in
// the format it was written in, and the file can follow.

#include "app/record/FrameFormat.h"
#include "platform/RealTime.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class FrameRing {
public:
    // UI thread, before either side runs: room for `samples` samples, read first in `format`.
    FrameRing(FrameFormat format, std::size_t samples)
        : samples_(std::max<std::size_t>(samples, 1)), pushedFormat_(format), poppedFormat_(format) {}

    // Producer: `frames` frames of `format`, channel c from planar[c] (silence where that is null).
    // False, with nothing written, when they do not fit.
    TV_REALTIME bool push(const float* const* planar, int frames, FrameFormat format) {
        const std::uint64_t write = write_.load(std::memory_order_relaxed);
        const std::uint64_t read = read_.load(std::memory_order_acquire);
        const std::size_t channels = static_cast<std::size_t>(format.channels);
        const std::size_t needed = static_cast<std::size_t>(frames) * channels;
        if (samples_.size() - static_cast<std::size_t>(write - read) < needed) return false;
        if (format != pushedFormat_) {
            const std::uint64_t markWrite = markWrite_.load(std::memory_order_relaxed);
            if (markWrite - markRead_.load(std::memory_order_acquire) == marks_.size()) return false;
            marks_[markWrite % marks_.size()] = Mark{write, format};
            markWrite_.store(markWrite + 1, std::memory_order_release);
            pushedFormat_ = format;
        }
        std::size_t at = static_cast<std::size_t>(write % samples_.size());
        for (int n = 0; n < frames; ++n) {
            for (std::size_t c = 0; c < channels; ++c) {
                samples_[at] = planar[c] != nullptr ? planar[c][n] : 0.0f;
                if (++at == samples_.size()) at = 0;
            }
        }
        write_.store(write + needed, std::memory_order_release);
        return true;
    }

    // Consumer: the format of the frames that follow, when they are the first of a new one; to
    // be asked before each pop (pop stops short of a mark).
    std::optional<FrameFormat> takeFormatChange() {
        const std::uint64_t markRead = markRead_.load(std::memory_order_relaxed);
        if (markRead == markWrite_.load(std::memory_order_acquire)) return std::nullopt;
        const Mark& mark = marks_[markRead % marks_.size()];
        if (mark.at != read_.load(std::memory_order_relaxed)) return std::nullopt;
        poppedFormat_ = mark.format;
        markRead_.store(markRead + 1, std::memory_order_release);
        return poppedFormat_;
    }

    // Consumer: copies up to `maxFrames` whole frames of format() into `out`; how many it copied.
    std::size_t pop(float* out, std::size_t maxFrames) {
        const std::uint64_t read = read_.load(std::memory_order_relaxed);
        // The samples' position first: every mark before them was published before it.
        std::uint64_t end = write_.load(std::memory_order_acquire);
        const std::uint64_t markRead = markRead_.load(std::memory_order_relaxed);
        if (markRead != markWrite_.load(std::memory_order_acquire))
            end = std::min(end, marks_[markRead % marks_.size()].at);
        const std::size_t channels = static_cast<std::size_t>(poppedFormat_.channels);
        if (channels == 0) return 0;
        const std::size_t frames = std::min(static_cast<std::size_t>(end - read) / channels, maxFrames);
        const std::size_t count = frames * channels;
        std::size_t at = static_cast<std::size_t>(read % samples_.size());
        const std::size_t first = std::min(count, samples_.size() - at);
        std::copy_n(samples_.data() + at, first, out);
        std::copy_n(samples_.data(), count - first, out + first);
        read_.store(read + count, std::memory_order_release);
        return frames;
    }

    // Consumer: the format of what pop gives.
    FrameFormat format() const { return poppedFormat_; }

private:
    struct Mark {
        std::uint64_t at = 0;
        FrameFormat format;
    };

    std::vector<float> samples_;
    // A driver changes a few times a minute at most; a full ring of marks drops blocks, counted.
    std::array<Mark, 8> marks_{};
    FrameFormat pushedFormat_;  // producer
    FrameFormat poppedFormat_;  // consumer
    alignas(64) std::atomic<std::uint64_t> write_{0};
    alignas(64) std::atomic<std::uint64_t> read_{0};
    alignas(64) std::atomic<std::uint64_t> markWrite_{0};
    alignas(64) std::atomic<std::uint64_t> markRead_{0};
};
