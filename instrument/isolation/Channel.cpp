/*
 * Carries typed messages, each an eight-byte header and an optional payload, over a socket, and
 * can pass a file descriptor along with one. Sending loops until the whole message is out;
 * receiving reads the header first, then as many bytes as it announces. Data too large for one
 * message travels as a chunk: a begin message with the total size, then pieces in order. Nothing
 * here locks, so messages sent from several threads at once could mix their bytes.
 */
#include "instrument/isolation/Channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace isolation {
namespace {

// Sent as it lies in memory, without byte-order conversion, so both ends must share the layout.
// The length counts the payload alone.
struct Header {
    std::uint32_t type;
    std::uint32_t length;
};

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the process.
        const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

Channel::~Channel() {
    if (fd_ >= 0) ::close(fd_);
}

// False after a partial write leaves the stream in the middle of a message, so nothing more can be
// sent on it meaningfully. The descriptor is duplicated for the receiver: the caller still owns
// passFd.
bool Channel::send(MessageType type, const void* data, std::size_t size, int passFd) {
    if (size > kMaxPayload) return false;
    Header header{static_cast<std::uint32_t>(type), static_cast<std::uint32_t>(size)};
    // Header and payload in one call, so that a small message reaches the other side whole; a
    // descriptor rides on the header's bytes.
    iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(data), size}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = size > 0 ? 2 : 1;
    if (passFd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* attached = CMSG_FIRSTHDR(&message);
        attached->cmsg_level = SOL_SOCKET;
        attached->cmsg_type = SCM_RIGHTS;
        attached->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(attached), &passFd, sizeof(int));
    }
    ssize_t sent;
    do sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent <= 0) return false;
    // A large payload may go in several pieces: the rest follows without the descriptor.
    auto done = static_cast<std::size_t>(sent);
    if (done < sizeof header) {
        if (!writeAll(fd_, reinterpret_cast<const unsigned char*>(&header) + done, sizeof header - done)) return false;
        done = sizeof header;
    }
    // With 100 payload bytes and 60 bytes sent, 52 of them were payload and 48 remain. Had only 5
    // gone, the header's last 3 would be written above and the payload started from 0.
    const std::size_t payloadSent = done - sizeof header;
    return writeAll(fd_, static_cast<const unsigned char*>(data) + payloadSent, size - payloadSent);
}

Channel::Status Channel::readExactly(void* data, std::size_t size, platform::Deadline deadline, int* passedFd) {
    auto* bytes = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // Once a message has begun, its rest is due within the grace whatever the caller's deadline.
        if (done > 0) deadline = std::max(deadline, platform::deadlineIn(kRestOfMessage));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd_, POLLIN, 0};
        // The cast drops fractions of a millisecond, so one is added to avoid waking early. A
        // deadline already past gives 0, which still picks up data that is waiting.
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        // TimedOut promises that no byte was taken, so the caller can try again; after a partial
        // read the message boundary is lost.
        if (ready == 0) return done == 0 ? Status::TimedOut : Status::Malformed;
        if (ready < 0) return Status::Closed;
        iovec part{bytes + done, size - done};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (passedFd != nullptr) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
        }
        const ssize_t got = ::recvmsg(fd_, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return done == 0 ? Status::Closed : Status::Malformed;
        if (passedFd != nullptr) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
                if (*passedFd >= 0) ::close(*passedFd);
                *passedFd = fd;
            }
        }
        done += static_cast<std::size_t>(got);
    }
    return Status::Ok;
}

Channel::Status Channel::receive(Message& message, platform::Deadline deadline) {
    Header header{};
    int passed = -1;
    const Status status = readExactly(&header, sizeof header, deadline, &passed);
    if (status != Status::Ok) {
        if (passed >= 0) ::close(passed);
        return status;
    }
    // Checked before the resize, so a bad length cannot demand a huge allocation.
    if (header.length > kMaxPayload) {
        if (passed >= 0) ::close(passed);
        return Status::Malformed;
    }
    message.type = static_cast<MessageType>(header.type);
    message.fd = passed;
    message.payload.resize(header.length);
    if (header.length == 0) return Status::Ok;
    // The rest of a message that began is due within the grace: a stop there is a broken stream.
    const Status rest = readExactly(message.payload.data(), header.length,
                                    std::max(deadline, platform::deadlineIn(kRestOfMessage)), nullptr);
    return rest == Status::Ok ? Status::Ok : Status::Malformed;
}

// No other message may go out between the pieces, because receiveChunk refuses any other type
// there. A size of 0 sends the begin message alone.
bool Channel::sendChunk(const void* data, std::uint64_t size) {
    if (size > kMaxChunk) return false;
    if (!send(MessageType::ChunkBegin, &size, sizeof size)) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::uint64_t sent = 0; sent < size;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxPayload, size - sent));
        if (!send(MessageType::ChunkPiece, bytes + sent, piece)) return false;
        sent += piece;
    }
    return true;
}

Channel::Status Channel::receiveChunk(const Message& begin, std::vector<unsigned char>& chunk,
                                      platform::Deadline deadline) {
    std::uint64_t total = 0;
    if (begin.type != MessageType::ChunkBegin || !field(begin.payload, 0, total) || total > kMaxChunk)
        return Status::Malformed;
    chunk.clear();
    // Grown piece by piece, never reserved from the announced total alone: the pieces must
    // really come before their memory is taken.
    Message piece;
    while (chunk.size() < total) {
        const Status status = receive(piece, deadline);
        // A close between two pieces is no orderly end, since the chunk is incomplete.
        if (status != Status::Ok) return status == Status::TimedOut ? status : Status::Malformed;
        if (piece.fd >= 0) ::close(piece.fd);
        // With 100 bytes announced and 70 held, a piece of 40 is refused. The chunk thus never
        // outgrows its total, and the subtraction cannot wrap.
        if (piece.type != MessageType::ChunkPiece || piece.payload.size() > total - chunk.size())
            return Status::Malformed;
        chunk.insert(chunk.end(), piece.payload.begin(), piece.payload.end());
    }
    return Status::Ok;
}

}  // namespace isolation
