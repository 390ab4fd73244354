#pragma once
// Records the blocks the engine renders: the audio thread copies each block into a ring
// (FrameRing.h) and returns; a thread of the recorder's own takes the frames out and hands them
// to a sink (RecordSink.h: a WAV file, in the program). The audio thread never waits and never
// allocates for it: a block that finds no room, because the writing fell behind, is dropped and
// counted. A block at another rate or with another channel count than the one before travels
// with its format through the ring, and the writer thread tells the sink before its frames.

#include "app/record/FrameRing.h"
#include "app/record/RecordSink.h"
#include "app/record/TakeChannels.h"
#include "engine/RenderTap.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class AudioRecorder final : public RenderTap {
public:
    static constexpr double kRingSeconds = 4.0;
    // How often the sink is asked to make its frames safe: "up to about a second before a crash".
    static constexpr std::chrono::milliseconds kCheckpointInterval{500};

    // Starts the writer thread; the first frames are taken to be in `format` (the sink is not told
    // of it). `sink` must outlive the recorder. Of each block it keeps the channels
    // takeChannels(outputs, channelsInUse) gives (TakeChannels.h).
    AudioRecorder(FrameFormat format, RecordSink& sink, double ringSeconds = kRingSeconds,
                  int channelsInUse = kEveryChannel);
    ~AudioRecorder();  // finishes, when finish was not called
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // Audio thread. A rate of 0 (not known) is taken as the rate of the block before.
    TV_REALTIME void onBlock(const float* const* outputs, int outputCount, int frames, float sampleRate) override;

    // UI thread, once the audio thread calls onBlock no more: writes what is left and ends the
    // writer thread.
    void finish();

    // Frames the audio thread handed over, kept or dropped, and how long they last: the
    // recording's length in time.
    std::int64_t framesOffered() const { return offered_.load(std::memory_order_relaxed); }
    double secondsOffered() const { return seconds_.load(std::memory_order_relaxed); }
    std::int64_t framesDropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::int64_t framesWritten() const { return written_.load(std::memory_order_relaxed); }
    bool writeFailed() const { return failed_.load(std::memory_order_acquire); }

private:
    void writerLoop();
    // Moves what the ring holds to the sink; false when it held nothing.
    bool writeWaiting();
    void fail();

    FrameRing ring_;
    RecordSink& sink_;
    const int channelsInUse_;
    FrameFormat blockFormat_;                               // audio thread: the format of the block before
    std::vector<float> chunk_;                              // writer thread
    std::chrono::steady_clock::time_point lastCheckpoint_;  // writer thread
    bool unsaved_ = false;                                  // writer thread: frames written since the last checkpoint
    std::atomic<std::int64_t> offered_{0};
    std::atomic<double> seconds_{0.0};  // stored by the audio thread only
    std::atomic<std::int64_t> dropped_{0};
    std::atomic<std::int64_t> written_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> finishing_{false};
    std::thread writer_;
};
