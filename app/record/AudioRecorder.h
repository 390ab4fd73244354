#pragma once
// Records the blocks the engine renders: the audio thread copies each block into a ring
// (FrameRing.h) and returns; a thread of the recorder's own takes the frames out and hands them
// to `write` (a WAV file, in the program). The audio thread never waits and never allocates for
// it: a block that finds no room, because the writing fell behind, is dropped and counted.

#include "FrameRing.h"
#include "RenderTap.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class AudioRecorder final : public RenderTap {
public:
    // Writer thread: `frames` interleaved frames; false when they could not be written.
    using Write = std::function<bool(const float* interleaved, std::size_t frames)>;

    static constexpr double kRingSeconds = 4.0;

    // Starts the writer thread.
    AudioRecorder(int channels, double rate, Write write, double ringSeconds = kRingSeconds);
    ~AudioRecorder();  // finishes, when finish was not called
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Audio thread.
    void onBlock(const float* const* outputs, int outputCount, int frames) override;

    // UI thread, once the audio thread calls onBlock no more: writes what is left and ends the
    // writer thread.
    void finish();

    int channels() const { return static_cast<int>(ring_.channels()); }
    // Frames the audio thread handed over, kept or dropped: the recording's length in time.
    std::int64_t framesOffered() const { return offered_.load(std::memory_order_relaxed); }
    std::int64_t framesDropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::int64_t framesWritten() const { return written_.load(std::memory_order_relaxed); }
    bool writeFailed() const { return failed_.load(std::memory_order_relaxed); }

private:
    void writerLoop();
    std::size_t writeWaiting();

    FrameRing ring_;
    Write write_;
    std::vector<float> chunk_;  // writer thread
    std::atomic<std::int64_t> offered_{0};
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<std::int64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finishing_{false};
    std::thread writer_;
};
