#pragma once
// A 32-bit float WAV file. Each user picks where the file lives while it is written:
//
// - AfterFinish (a render): under a hidden temporary name beside its own (PartialFiles.h), named
//   only by finish(); a render that fails or is cut off never leaves a half-file under the name
//   asked for.
// - FromTheStart (a recording): under its own name from open() on, so that after a crash the
//   musician finds the take where they asked for it. syncToDisk() brings the header up to what
//   is written and puts it on the disk; the owner calls it about once a second.
//
// Either writes only to a new name or, when the caller says so, over an existing regular file
// (OutputTarget.h): never over a device, a FIFO or a folder, and through a symbolic link rather
// than over it.
//
// The file is a plain RIFF WAV (its format chunk the extensible kind) while it is under 4 GiB,
// and turns into an RF64 file past that, where a RIFF header's sizes would wrap round.
//
// libsndfile writes each call straight to the file descriptor, so after sf_writef the frames
// are the kernel's: a killed process loses nothing written, a power cut what followed the last
// syncToDisk().

#include <cstdint>
#include <string>

typedef struct sf_private_tag SNDFILE;
struct SF_INFO;

class WavWriter {
public:
    enum class Naming { AfterFinish, FromTheStart };
    // What is done with a regular file already under the name.
    enum class Existing { Replace, Refuse };

    explicit WavWriter(Naming naming) : naming_(naming) {}
    ~WavWriter();  // an unfinished AfterFinish file is removed; a FromTheStart one is closed and kept
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False, with `error` set to the reason ("it already exists"), when the file may not or cannot
    // be created. `exists` (when given) says whether anything held the name, so that a caller
    // refused may try another.
    bool open(const std::string& path, int channels, int rate, std::string& error, Existing existing,
              bool* exists = nullptr);
    // `frames` frames of interleaved samples. False when the disk refuses them; failure() says why.
    bool write(const float* interleaved, std::int64_t frames);
    // The header brought up to the frames written, and both on the disk. False when that fails.
    bool syncToDisk();
    // Closes the file (and names it, for AfterFinish). False, with `error` set, when that fails.
    bool finish(std::string& error);
    // Why the last write or syncToDisk failed: the system's words ("No space left on device").
    const std::string& failure() const { return failure_; }

    bool isOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    std::int64_t framesWritten() const { return frames_; }
    // Where the frames are while the file is open: the temporary name for AfterFinish.
    const std::string& writingPath() const { return naming_ == Naming::AfterFinish ? temporary_ : target_; }

    // What every file is opened with, and what is asked of libsndfile right after the open: for
    // tests that write past 4 GiB to a stream that keeps only the header.
    static void describe(SF_INFO& info, int channels, int rate);
    static bool prepare(SNDFILE* file);

private:
    void discard();
    bool fail(int error);
    // AfterFinish: the temporary file takes the target's name.
    bool publish(std::string& error);

    const Naming naming_;
    SNDFILE* file_ = nullptr;
    int fd_ = -1;  // owned by file_
    std::string path_;
    std::string target_;  // path_, or the file its links end at
    std::string temporary_;
    bool replace_ = false;
    std::string failure_;
    int channels_ = 0;
    int rate_ = 0;
    std::int64_t frames_ = 0;
};
