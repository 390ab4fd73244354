#include "Recording.h"

bool Recording::start(const std::string& path, int channels, double rate, std::string& error) {
    if (recorder_) {
        error = "a recording is running";
        return false;
    }
    if (channels <= 0 || !(rate > 0.0)) {
        error = "no audio is playing";
        return false;
    }
    if (!wav_.open(path, channels, static_cast<int>(rate), error)) return false;
    path_ = path;
    rate_ = rate;
    recorder_ = std::make_unique<AudioRecorder>(
        channels, rate, [this](const float* interleaved, std::size_t frames) {
            return wav_.write(interleaved, static_cast<std::int64_t>(frames));
        });
    return true;
}

double Recording::seconds() const {
    return recorder_ ? static_cast<double>(recorder_->framesOffered()) / rate_ : 0.0;
}

Recording::Summary Recording::finish() {
    Summary summary;
    if (!recorder_) {
        summary.error = "no recording is running";
        return summary;
    }
    recorder_->finish();
    summary.seconds = static_cast<double>(recorder_->framesOffered()) / rate_;
    summary.framesDropped = recorder_->framesDropped();
    const bool written = !recorder_->writeFailed();
    recorder_.reset();
    if (!written) {
        summary.error = "the disk refused the recording";
        // What was written before the refusal is kept: it is a readable file.
    }
    std::string error;
    if (!wav_.finish(error)) {
        summary.error = error;
        return summary;
    }
    summary.ok = written;
    return summary;
}
