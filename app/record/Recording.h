#pragma once
// A recording of the engine's output into 32-bit float WAV files: the recorder (AudioRecorder.h)
// with a WAV file (WavWriter.h) as what it writes to. The file is written under the name asked
// for from the start, its header brought up to date twice a second, so a crash leaves the take
// where the musician asked for it, readable up to about a second before.
//
// When the driver's rate or channel count changes under the take, the file so far is closed
// whole and the take goes on in a new file beside it in the new format: "NAME-2.wav",
// "NAME-3.wav" ..., never over an existing file. (A file that holds nothing yet is made again in
// the new format under its own name.) The switch happens on the writer thread; the window and
// the headless player learn of it from fileCount() and current().

#include "app/record/AudioRecorder.h"
#include "app/record/RecordSink.h"
#include "app/render/WavWriter.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Recording final : private RecordSink {
public:
    struct Summary {
        bool ok = false;
        std::string error;  // when not ok
        double seconds = 0.0;
        std::int64_t framesDropped = 0;
        std::vector<std::string> files;  // every file the take went into, in order
    };
    struct File {
        std::string path;
        FrameFormat format;
    };

    Recording() = default;
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The file is created now; false, with `error`, when it cannot be or may not be. An existing
    // regular file of that name is replaced only with `existing` Replace (the user agreed to it);
    // anything else of that name never is (WavWriter.h). `channels` is the driver's outputs; the
    // file holds those takeChannels(channels, channelsInUse) gives (TakeChannels.h).
    bool start(const std::string& path, int channels, double rate, std::string& error,
               WavWriter::Existing existing = WavWriter::Existing::Refuse, int channelsInUse = kEveryChannel);
    bool active() const { return recorder_ != nullptr; }
    // The tap to hand to the engine while recording.
    RenderTap* tap() { return recorder_.get(); }
    // How long the recording is so far (any thread).
    double seconds() const;
    // The name asked for.
    const std::string& path() const { return path_; }
    // Any thread: the file the take goes into now, and how many it has gone into so far.
    File current() const;
    int fileCount() const { return fileCount_.load(std::memory_order_acquire); }
    // Any thread: the writing stopped (the disk refused it, or no file could follow a change);
    // why, once it says so.
    bool failed() const { return recorder_ != nullptr && recorder_->writeFailed(); }
    std::string failure() const { return failed() ? failure_ : std::string(); }
    // Once the engine calls the tap no more: ends the file.
    Summary finish();

    // The name of the take's `number`th file: "take.wav" and 2 give "take-2.wav".
    static std::string followerPath(const std::string& path, int number);

private:
    // Writer thread.
    bool beginFormat(FrameFormat format) override;
    bool write(const float* interleaved, std::size_t frames) override;
    bool checkpoint() override;
    void show(const std::string& path, FrameFormat format);

    std::string path_;
    WavWriter wav_{WavWriter::Naming::FromTheStart};  // writer thread while recording
    std::vector<std::string> files_;                  // writer thread while recording
    int nextNumber_ = 2;                              // writer thread while recording
    // Written by the writer thread before the recorder says it failed, never after.
    std::string failure_;
    std::atomic<std::shared_ptr<const File>> current_;
    std::atomic<int> fileCount_{0};
    std::unique_ptr<AudioRecorder> recorder_;  // last: its writer thread ends before the rest goes
};
