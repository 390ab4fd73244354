#include "app/render/WavWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(const std::string& path, int channels, int rate, std::string& error, Existing existing,
                     bool* exists) {
    discard();
    if (exists != nullptr) *exists = false;
    path_ = path;
    std::string target = path;
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (naming_ == Naming::AfterFinish) {
        // Same folder, so the rename at the end is atomic; hidden, so a file manager shows no half-file.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        temporary_ = folder + "." + base + ".partial-" + std::to_string(::getpid());
        target = temporary_;
        flags |= O_TRUNC;
    } else {
        // O_EXCL makes "never overwrite" one step with the creation: no other writer can slip in
        // between a check and the open.
        flags |= existing == Existing::Refuse ? O_EXCL : O_TRUNC;
    }
    const int fd = ::open(target.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST && exists != nullptr) *exists = true;
        error = std::strerror(errno);
        temporary_.clear();
        return false;
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr) {
        error = sf_strerror(nullptr);
        // libsndfile has closed the descriptor it was given (close_desc): closing it again could
        // close another thread's file by the same number.
        std::remove(target.c_str());
        temporary_.clear();
        return false;
    }
    fd_ = fd;
    channels_ = channels;
    rate_ = rate;
    frames_ = 0;
    // A render's file is read only once it is finished; a recording's header is brought up to
    // date by syncToDisk, at the owner's pace rather than with a seek on every write.
    return true;
}

bool WavWriter::write(const float* interleaved, std::int64_t frames) {
    if (file_ == nullptr) return false;
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    frames_ += written;
    return written == frames;
}

bool WavWriter::syncToDisk() {
    if (file_ == nullptr) return false;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (sf_error(file_) != SF_ERR_NO_ERROR) return false;
    return ::fdatasync(fd_) == 0;
}

bool WavWriter::finish(std::string& error) {
    if (file_ == nullptr) {
        error = "no file is open";
        return false;
    }
    const int closed = sf_close(file_);
    file_ = nullptr;
    fd_ = -1;
    if (closed != 0) {
        error = sf_error_number(closed);
        discard();
        return false;
    }
    if (naming_ == Naming::FromTheStart) return true;
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void WavWriter::discard() {
    // sf_close writes the final header: a recording cut short keeps a whole file.
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
    fd_ = -1;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}
