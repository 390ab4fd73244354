// readMidiFile: what is read from the disk before the parser sees a byte. A path may name a FIFO
// with no writer (an open or a read would wait for ever), a device that never ends (/dev/zero),
// or a file far larger than any song; none of them is read into memory.
#include "app/render/MidiFile.h"

#include "platform/FileDescriptor.h"
#include "platform/FileKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Up to `size` bytes from `offset`; fewer only at the file's end. False on a read error.
bool readAt(int fd, std::string& bytes, std::size_t size, off_t offset) {
    bytes.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes.data() + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return true;
}

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<MidiFileContents> readMidiFile(const std::string& path, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the kind of file is known only once open.
    const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        error = systemError("cannot be opened");
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        error = systemError("cannot be read");
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        error = std::string("not a regular file (") + platform::fileKindName(status.st_mode) + ")";
        return std::nullopt;
    }
    std::string bytes;
    if (!readAt(file.get(), bytes, 4, 0)) {
        error = systemError("cannot be read");
        return std::nullopt;
    }
    if (bytes != "MThd") {
        error = "not a MIDI file (no MThd header)";
        return std::nullopt;
    }
    if (status.st_size > kMaxMidiFileBytes) {
        error = "too large for a MIDI file: " + std::to_string(status.st_size) + " bytes, over the limit of " +
                std::to_string(kMaxMidiFileBytes >> 20) + " MB";
        return std::nullopt;
    }
    // A file that grows while it is read is read as it was at the check.
    if (!readAt(file.get(), bytes, static_cast<std::size_t>(status.st_size), 0)) {
        error = systemError("cannot be read");
        return std::nullopt;
    }
    return parseMidiFile(bytes, error);
}
