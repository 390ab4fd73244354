#include "WavWriter.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(const std::string& path, int channels, int rate, std::string& error) {
    discard();
    path_ = path;
    // Same folder, so the rename at the end is atomic; hidden, so a file manager shows no half-file.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temporary_ = folder + "." + base + ".partial-" + std::to_string(::getpid());

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(temporary_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        error = sf_strerror(nullptr);
        temporary_.clear();
        return false;
    }
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    channels_ = channels;
    frames_ = 0;
    return true;
}

bool WavWriter::write(const float* interleaved, std::int64_t frames) {
    if (file_ == nullptr) return false;
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    frames_ += written;
    return written == frames;
}

bool WavWriter::finish(std::string& error) {
    if (file_ == nullptr) {
        error = "no file is open";
        return false;
    }
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        error = sf_error_number(closed);
        discard();
        return false;
    }
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::strerror(errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void WavWriter::discard() {
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}
