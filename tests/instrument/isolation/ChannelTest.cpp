// The socket between the program and an instance's child: messages and chunks arrive whole, a
// descriptor arrives with its message, and whatever the other side sends that breaks the bounds
// (an announced length or chunk beyond the limits, a piece longer than what is left, a stream
// cut inside a message) is refused before anything is allocated for it.
#include "instrument/isolation/Channel.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace isolation;
using namespace std::chrono_literals;

namespace {

// Drives a Channel over Unix socket pairs, both as two cooperating ends and with a hand-written
// far side. The first two tests put a Channel on each end and check that messages, a descriptor
// and a multi-megabyte chunk come out as they went in. The others use Pair, whose near end is a
// Channel and whose far end stays a plain descriptor, so a test can write headers that lie or
// close the socket at a chosen byte. Pair closes the far end itself unless farFd is negative.
struct Pair {
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        near = std::make_unique<Channel>(fds[0]);
        farFd = fds[1];
    }
    ~Pair() {
        if (farFd >= 0) ::close(farFd);
    }
    // Raw bytes from the far side, as a child that breaks the rules would write them.
    void raw(std::uint32_t type, std::uint32_t length, std::size_t bodyBytes = 0) const {
        // The announced length and the bytes written are independent: raw(1, 100, 10) promises 100
        // and delivers 10.
        const std::uint32_t header[2] = {type, length};
        ASSERT_EQ(::write(farFd, header, sizeof header), static_cast<ssize_t>(sizeof header));
        std::vector<unsigned char> body(bodyBytes, 0x5A);
        if (!body.empty()) {
            ASSERT_EQ(::write(farFd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
        }
    }
    std::unique_ptr<Channel> near;
    int farFd = -1;
};

constexpr auto kGenerous = 10s;

TEST(Channel, MessagesAndDescriptorsArriveWhole) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Channel a(fds[0]);
    Channel b(fds[1]);
    const int memory = ::memfd_create("passed", MFD_CLOEXEC);
    ASSERT_EQ(::write(memory, "block", 5), 5);
    // Both messages are sent before anything is read, on one thread, so together they must fit in
    // the socket's buffer.
    ASSERT_TRUE(a.send(MessageType::Block, "x", 1, memory));
    ASSERT_TRUE(a.send(MessageType::Text, std::string_view("program name")));
    ::close(memory);

    Message message;
    ASSERT_EQ(b.receive(message, platform::deadlineIn(kGenerous)), Channel::Status::Ok);
    EXPECT_EQ(message.type, MessageType::Block);
    ASSERT_GE(message.fd, 0);
    char text[5] = {};
    // Read at offset 0 explicitly: the passed descriptor shares its file position with the
    // sender's, which the write left at 5, so a plain read would find nothing.
    EXPECT_EQ(::pread(message.fd, text, 5, 0), 5);
    EXPECT_EQ(std::string(text, 5), "block");
    ::close(message.fd);
    ASSERT_EQ(b.receive(message, platform::deadlineIn(kGenerous)), Channel::Status::Ok);
    EXPECT_EQ(message.type, MessageType::Text);
    // The same Message was used for the block, so this also shows that receive resets the old
    // descriptor number.
    EXPECT_EQ(message.fd, -1);
    EXPECT_EQ(std::string(message.payload.begin(), message.payload.end()), "program name");
}

TEST(Channel, AChunkOfMegabytesStreamsThroughInPieces) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Channel a(fds[0]);
    Channel b(fds[1]);
    std::vector<unsigned char> chunk(5 * 1024 * 1024 + 17);
    // i * 31 alone repeats every 256 bytes; the second term shifts the pattern, so bytes 0 and
    // 7936 hold 0 and 1 and a misplaced piece shows.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 31 + i / 7919);
    // The socket holds far less than the chunk: the sender needs the reader going.
    std::thread sender([&] { EXPECT_TRUE(a.sendChunk(chunk.data(), chunk.size())); });
    Message begin;
    std::vector<unsigned char> received;
    ASSERT_EQ(b.receive(begin, platform::deadlineIn(kGenerous)), Channel::Status::Ok);
    ASSERT_EQ(b.receiveChunk(begin, received, platform::deadlineIn(kGenerous)), Channel::Status::Ok);
    sender.join();
    EXPECT_TRUE(received == chunk);
}

TEST(Channel, WhatBreaksTheBoundsIsRefused) {
    struct Case {
        const char* what;
        std::function<void(Pair&)> send;
        // Set where the fault may show only after the opening message, so receiveChunk has to run
        // too.
        bool chunk;
        Channel::Status expected;
    };
    const auto chunkBegin = [](Pair& p, std::uint64_t total) {
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(MessageType::ChunkBegin), 8};
        ASSERT_EQ(::write(p.farFd, header, sizeof header), 8);
        ASSERT_EQ(::write(p.farFd, &total, sizeof total), 8);
    };
    const Case cases[] = {
        {"a length beyond the largest message", [](Pair& p) { p.raw(1, kMaxPayload + 1); }, false,
         Channel::Status::Malformed},
        {"a length of four gigabytes", [](Pair& p) { p.raw(1, 0xFFFFFFFF); }, false, Channel::Status::Malformed},
        {"a stream cut inside a message",
         [](Pair& p) {
             p.raw(1, 100, 10);
             ::close(p.farFd);
             // The destructor must not close this number again, since it may by then belong to
             // another descriptor.
             p.farFd = -1;
         },
         false, Channel::Status::Malformed},
        {"a stream cut inside a header",
         [](Pair& p) {
             // Three of the header's eight bytes: an end here is Malformed, while an end before
             // any byte is Closed.
             ASSERT_EQ(::write(p.farFd, "abc", 3), 3);
             ::close(p.farFd);
             p.farFd = -1;
         },
         false, Channel::Status::Malformed},
        {"a closed socket",
         [](Pair& p) {
             ::close(p.farFd);
             p.farFd = -1;
         },
         false, Channel::Status::Closed},
        {"nothing sent", [](Pair&) {}, false, Channel::Status::TimedOut},
        {"a chunk beyond the largest", [&](Pair& p) { chunkBegin(p, kMaxChunk + 1); }, true,
         Channel::Status::Malformed},
        {"a piece longer than the chunk's rest",
         [&](Pair& p) {
             // Ten bytes are announced and one piece brings eleven, with its body complete, so
             // only the total is broken.
             chunkBegin(p, 10);
             p.raw(static_cast<std::uint32_t>(MessageType::ChunkPiece), 11, 11);
         },
         true, Channel::Status::Malformed},
        {"something else among the pieces",
         [&](Pair& p) {
             chunkBegin(p, 10);
             p.raw(static_cast<std::uint32_t>(MessageType::Notify), 12, 12);
         },
         true, Channel::Status::Malformed},
    };
    for (const auto& c : cases) {
        Pair pair;
        c.send(pair);
        Message message;
        // The silent case has to wait its deadline out, so it gets a short one; the others end as
        // soon as the bytes or the close arrive.
        const auto deadline = platform::deadlineIn(c.expected == Channel::Status::TimedOut ? 20ms : kGenerous);
        auto status = pair.near->receive(message, deadline);
        if (c.chunk && status == Channel::Status::Ok) {
            std::vector<unsigned char> chunk;
            status = pair.near->receiveChunk(message, chunk, deadline);
            // Capacity rather than size, since memory reserved on the strength of a false
            // announcement would not show in the size.
            EXPECT_LE(chunk.capacity(), kMaxPayload) << c.what;
        }
        EXPECT_EQ(status, c.expected) << c.what;
        EXPECT_LE(message.payload.capacity(), kMaxPayload) << c.what;
    }
}

TEST(Channel, SendingToAChildThatIsGoneFailsWithoutASignal) {
    Pair pair;
    ::close(pair.farFd);
    pair.farFd = -1;
    std::vector<unsigned char> big(kMaxPayload);
    // The largest permitted size, so the failure comes from the closed peer and not from the
    // length; an unsuppressed SIGPIPE would end the test program.
    EXPECT_FALSE(pair.near->send(MessageType::Text, big.data(), big.size()));
    EXPECT_FALSE(pair.near->send(MessageType::Text, big.data(), kMaxPayload + 1));
}

}  // namespace
