#pragma once
// A recording of the engine's output into a 32-bit float WAV file: the recorder (AudioRecorder.h)
// with a WAV file (WavWriter.h) as what it writes to. The file has its name once finish() has
// run; until then it is written under a temporary name beside it, its header kept up to date, so
// even a crash leaves a readable file.

#include "AudioRecorder.h"
#include "WavWriter.h"

#include <memory>
#include <string>

class Recording {
public:
    struct Summary {
        bool ok = false;
        std::string error;  // when not ok
        double seconds = 0.0;
        std::int64_t framesDropped = 0;
    };

    // The file is created now; false, with `error`, when it cannot be.
    bool start(const std::string& path, int channels, double rate, std::string& error);
    bool active() const { return recorder_ != nullptr; }
    // The tap to hand to the engine while recording.
    RenderTap* tap() { return recorder_.get(); }
    // How long the recording is so far (any thread).
    double seconds() const;
    const std::string& path() const { return path_; }
    // Once the engine calls the tap no more: ends the file and gives it its name.
    Summary finish();

private:
    std::string path_;
    double rate_ = 0.0;
    WavWriter wav_;
    std::unique_ptr<AudioRecorder> recorder_;
};
