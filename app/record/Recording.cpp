#include "app/record/Recording.h"

#include <cmath>

namespace {

// Past this many followers something else is wrong (a folder full of takes of one name).
constexpr int kLastNumber = 9999;

int wavRate(double rate) { return static_cast<int>(std::lround(rate)); }

}  // namespace

Recording::~Recording() { recorder_.reset(); }

std::string Recording::followerPath(const std::string& path, int number) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot before the name, or opening it (".wav"), is no extension.
    if (dot == std::string::npos || dot <= nameAt) dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(number) + path.substr(dot);
}

bool Recording::start(const std::string& path, int channels, double rate, std::string& error,
                      WavWriter::Existing existing, int channelsInUse) {
    if (recorder_) {
        error = "a recording is running";
        return false;
    }
    if (channels <= 0 || !(rate > 0.0)) {
        error = "no audio is playing";
        return false;
    }
    channels = takeChannels(channels, channelsInUse);
    if (!wav_.open(path, channels, wavRate(rate), error, existing)) return false;
    path_ = path;
    files_ = {path};
    nextNumber_ = 2;
    failure_.clear();
    fileCount_.store(0, std::memory_order_relaxed);
    show(path, FrameFormat{channels, rate});
    RecordSink& sink = *this;
    recorder_ =
        std::make_unique<AudioRecorder>(FrameFormat{channels, rate}, sink, AudioRecorder::kRingSeconds, channelsInUse);
    return true;
}

void Recording::show(const std::string& path, FrameFormat format) {
    current_.store(std::make_shared<const File>(File{path, format}), std::memory_order_release);
    fileCount_.fetch_add(1, std::memory_order_acq_rel);
}

Recording::File Recording::current() const {
    const std::shared_ptr<const File> file = current_.load(std::memory_order_acquire);
    return file ? *file : File{};
}

double Recording::seconds() const { return recorder_ ? recorder_->secondsOffered() : 0.0; }

bool Recording::beginFormat(FrameFormat format) {
    std::string error;
    if (wav_.framesWritten() == 0) {
        // Nothing of the take is in this file yet: it is made again in the new format.
        const std::string path = wav_.path();
        // The file is the take's own, made a moment ago.
        if (!wav_.open(path, format.channels, wavRate(format.rate), error, WavWriter::Existing::Replace)) {
            failure_ = "cannot write " + path + ": " + error;
            return false;
        }
        current_.store(std::make_shared<const File>(File{path, format}), std::memory_order_release);
        return true;
    }
    // Closed whole, and on the disk, before the take goes on elsewhere.
    wav_.syncToDisk();
    if (!wav_.finish(error)) {
        failure_ = wav_.path() + ": " + error;
        return false;
    }
    for (;; ++nextNumber_) {
        const std::string candidate = followerPath(path_, nextNumber_);
        bool exists = false;
        if (wav_.open(candidate, format.channels, wavRate(format.rate), error, WavWriter::Existing::Refuse, &exists)) {
            ++nextNumber_;
            files_.push_back(candidate);
            show(candidate, format);
            return true;
        }
        if (!exists || nextNumber_ >= kLastNumber) {
            failure_ = "the driver now plays at " + std::to_string(wavRate(format.rate)) + " Hz on " +
                       std::to_string(format.channels) + " channels, and " + candidate +
                       " cannot be created for the rest: " + error;
            return false;
        }
    }
}

bool Recording::write(const float* interleaved, std::size_t frames) {
    if (wav_.write(interleaved, static_cast<std::int64_t>(frames))) return true;
    failure_ = "the disk refused the recording: " + wav_.failure();
    return false;
}

bool Recording::checkpoint() {
    if (wav_.syncToDisk()) return true;
    failure_ = "the disk refused the recording: " + wav_.failure();
    return false;
}

Recording::Summary Recording::finish() {
    Summary summary;
    if (!recorder_) {
        summary.error = "no recording is running";
        return summary;
    }
    recorder_->finish();
    summary.seconds = recorder_->secondsOffered();
    summary.framesDropped = recorder_->framesDropped();
    const bool written = !recorder_->writeFailed();
    recorder_.reset();
    summary.files = files_;
    // What was written before a failure is kept: it is a readable file.
    if (!written) summary.error = failure_;
    if (wav_.isOpen()) {
        wav_.syncToDisk();
        std::string error;
        if (!wav_.finish(error)) {
            // The first failure is the one that says what happened.
            if (written) summary.error = "the disk refused the end of the recording: " + error;
            return summary;
        }
    }
    summary.ok = written;
    return summary;
}
