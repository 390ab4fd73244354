#include "app/render/WavWriter.h"

#include "app/render/OutputTarget.h"
#include "app/render/PartialFiles.h"
#include "platform/WholeFile.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An existing regular file, opened to be written from its start. The name was checked before,
// but may have changed hands since: what was opened is checked again, before anything is cut.
int openToReplace(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = fileErrorText(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "it is not a regular file";
    } else if (::ftruncate(fd, 0) != 0) {
        error = fileErrorText(errno);
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

}  // namespace

void WavWriter::describe(SF_INFO& info, int channels, int rate) {
    info = SF_INFO{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
}

bool WavWriter::prepare(SNDFILE* file) {
    // Only an RF64 header can count past 4 GiB; but a file that stays under keeps the RIFF header
    // every program reads. libsndfile writes the RIFF one, with room kept for the RF64 one, until
    // the file outgrows it; the header on the disk is that one from the start.
    if (sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE) return false;
    sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    return sf_error(file) == SF_ERR_NO_ERROR;
}

WavWriter::~WavWriter() { discard(); }

bool WavWriter::open(const std::string& path, int channels, int rate, std::string& error, Existing existing,
                     bool* exists) {
    discard();
    failure_.clear();
    path_ = path;
    replace_ = existing == Existing::Replace;
    const auto target = checkOutputTarget(path, replace_, error, exists);
    if (!target) return false;
    target_ = target->path;
    std::string created;  // what to remove if libsndfile refuses the file: only a file made here
    int fd = -1;
    if (naming_ == Naming::AfterFinish) {
        removeStalePartials(folderOf(target_));
        temporary_ = partialPath(target_, ::getpid());
        // An earlier process that had this number is gone, and so is its claim to the name.
        ::unlink(temporary_.c_str());
        fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) error = fileErrorText(errno);
        created = temporary_;
    } else if (!target->exists) {
        // O_EXCL makes "never overwrite" one step with the creation: no other writer can slip in
        // between the check and the open.
        fd = ::open(target_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST && exists != nullptr) *exists = true;
            error = errno == EEXIST ? kAlreadyExists : fileErrorText(errno);
        }
        created = target_;
    } else {
        fd = openToReplace(target_, error);
    }
    if (fd < 0) {
        temporary_.clear();
        return false;
    }
    SF_INFO info;
    describe(info, channels, rate);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (file_ == nullptr || !prepare(file_)) {
        error = sf_strerror(file_);
        // libsndfile has closed the descriptor it was given (close_desc): closing it again could
        // close another thread's file by the same number.
        if (file_ != nullptr) sf_close(file_);
        file_ = nullptr;
        if (!created.empty()) ::unlink(created.c_str());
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

bool WavWriter::fail(int error) {
    failure_ = error != 0 ? fileErrorText(error) : std::string(sf_strerror(file_));
    return false;
}

bool WavWriter::write(const float* interleaved, std::int64_t frames) {
    if (file_ == nullptr) return false;
    errno = 0;
    const sf_count_t written = sf_writef_float(file_, interleaved, frames);
    frames_ += written;
    return written == frames || fail(errno);
}

bool WavWriter::syncToDisk() {
    if (file_ == nullptr) return false;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (sf_error(file_) != SF_ERR_NO_ERROR) return fail(0);
    return ::fdatasync(fd_) == 0 || fail(errno);
}

bool WavWriter::finish(std::string& error) {
    if (file_ == nullptr) {
        error = "no file is open";
        return false;
    }
    // On the disk before it takes a name: a power cut must not leave an empty file in place of
    // the one it replaced.
    if (!syncToDisk()) {
        error = failure_;
        discard();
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
    if (!publish(error)) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool WavWriter::publish(std::string& error) {
    if (!replace_) {
        // The name was free when the render began; it is taken only if it still is.
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            error = errno == EEXIST ? "another program created it while the render ran" : fileErrorText(errno);
            return false;
        }
        // A file system without that kind of rename: a new hard link is as exclusive.
        if (::link(temporary_.c_str(), target_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
            return true;
        }
        if (errno == EEXIST) {
            error = "another program created it while the render ran";
            return false;
        }
        // Nor hard links (FAT): the check is made again as late as it can be.
    }
    std::string reason;
    if (!checkOutputTarget(target_, replace_, reason)) {
        error = reason;
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = fileErrorText(errno);
        return false;
    }
    return true;
}

void WavWriter::discard() {
    // sf_close writes the final header: a recording cut short keeps a whole file.
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}
