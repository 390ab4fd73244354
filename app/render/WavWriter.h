#pragma once
// A 32-bit float WAV file written under a temporary name beside its own and given its name only
// by finish(): a render or recording that fails or is cut off never leaves a half-file under the
// name asked for. The header is brought up to date as frames are written, so even the temporary
// file reads as a WAV of what it holds after a crash.

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();  // an unfinished file is removed
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False, with `error` set, when the file cannot be created.
    bool open(const std::string& path, int channels, int rate, std::string& error);
    // `frames` frames of interleaved samples. False when the disk refuses them.
    bool write(const float* interleaved, std::int64_t frames);
    // Closes the file and gives it its name. False, with `error` set, when that fails.
    bool finish(std::string& error);

    int channels() const { return channels_; }
    std::int64_t framesWritten() const { return frames_; }
    const std::string& temporaryPath() const { return temporary_; }

private:
    void discard();

    SNDFILE* file_ = nullptr;
    std::string path_;
    std::string temporary_;
    int channels_ = 0;
    std::int64_t frames_ = 0;
};
