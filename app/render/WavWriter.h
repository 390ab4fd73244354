#pragma once
// A 32-bit float WAV file. Each user picks where the file lives while it is written:
//
// - AfterFinish (a render): under a hidden temporary name beside its own, named only by finish();
//   a render that fails or is cut off never leaves a half-file under the name asked for.
// - FromTheStart (a recording): under its own name from open() on, so that after a crash the
//   musician finds the take where they asked for it. syncToDisk() brings the header up to what
//   is written and puts it on the disk; the owner calls it about once a second.
//
// libsndfile writes each call straight to the file descriptor, so after sf_writef the frames
// are the kernel's: a killed process loses nothing written, a power cut what followed the last
// syncToDisk().

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;

class WavWriter {
public:
    enum class Naming { AfterFinish, FromTheStart };
    // What open() does with a file already under the name (for FromTheStart; a temporary name
    // is always our own).
    enum class Existing { Replace, Refuse };

    explicit WavWriter(Naming naming) : naming_(naming) {}
    ~WavWriter();  // an unfinished AfterFinish file is removed; a FromTheStart one is closed and kept
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False, with `error` set, when the file cannot be created. With Existing::Refuse and a file
    // already there, `exists` (when given) is set so the caller may try another name.
    bool open(const std::string& path, int channels, int rate, std::string& error,
              Existing existing = Existing::Replace, bool* exists = nullptr);
    // `frames` frames of interleaved samples. False when the disk refuses them.
    bool write(const float* interleaved, std::int64_t frames);
    // The header brought up to the frames written, and both on the disk. False when that fails.
    bool syncToDisk();
    // Closes the file (and names it, for AfterFinish). False, with `error` set, when that fails.
    bool finish(std::string& error);

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    std::int64_t framesWritten() const { return frames_; }
    // Where the frames are while the file is open: the temporary name for AfterFinish.
    const std::string& writingPath() const { return naming_ == Naming::AfterFinish ? temporary_ : path_; }

private:
    void discard();

    const Naming naming_;
    SNDFILE* file_ = nullptr;
    int fd_ = -1;  // owned by file_
    std::string path_;
    std::string temporary_;
    int channels_ = 0;
    int rate_ = 0;
    std::int64_t frames_ = 0;
};
