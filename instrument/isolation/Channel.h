#pragma once
// The socket between the program and an instance's child, for every call that is not a period:
// opening, parameters, chunks, program names, routing, the editor. Each message is a type and a
// length, then that many bytes; a message may carry one descriptor (the hand-over block). Every
// length that comes in is checked against kMaxPayload before anything is read or allocated, and
// whole-bank chunks (megabytes for some plug-ins) travel as a stream of bounded pieces whose
// total is announced first and checked against kMaxChunk.
//
// Threads: one thread sends and one receives on each side (the UI thread, in the program).

#include "platform/WaitDeadline.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace isolation {

enum class MessageType : std::uint32_t {
    // Program to child.
    Open = 1,        // float rate, uint32 largest block, then the instrument's name
    Block,           // int32 priority, int32 verbose; carries the hand-over block's descriptor; answered
                     // with a Result: the priority the render thread runs at (0: normal), or -1
    GetParameter,    // int32 index
    SetParameter,    // int32 index, float value
    GetChunk,        // none
    SetChunk,        // none; the chunk's stream follows
    GetProgramName,  // none
    SetProgramName,  // the name
    SetSampleRate,   // float rate
    Routing,         // int32 port, channel, key range on, low, high, octave shift
    AllNotesOff,     // none
    EditorOpen,      // uint64 parent window (an X11 window id: a window of another process may parent)
    EditorSize,      // none; answered with a Result: width << 32 | height, or -1 without a size
    EditorEvent,     // int32 opcode, index, value, float opt: the editor's pointerless calls (keys, wheel)
    Close,           // none
    // Child to program.
    Opened,      // int32 result, inputs, outputs, parameters, programs, uint32 flags
    Value,       // float
    Result,      // int64
    Text,        // bytes
    ChunkBegin,  // uint64 total size; pieces follow
    ChunkPiece,  // bytes
    Notify,      // int32 opcode, index, value: the plug-in's own report (automation, window size)
    // Program to child.
    ReadText,     // int32 opcode, index, value: a dispatcher call that writes a text (parameter and
                  // program names); answered with a Text
    SetPriority,  // int32 priority: the render thread's from now on; answered as Block
};

// The largest single message; chunks go in pieces of this size.
inline constexpr std::uint32_t kMaxPayload = 64 * 1024;
// The largest whole-bank chunk either side accepts.
inline constexpr std::uint64_t kMaxChunk = std::uint64_t{512} * 1024 * 1024;

struct Message {
    MessageType type{};
    std::vector<unsigned char> payload;
    int fd = -1;  // a descriptor that came with the message; the receiver's to close
};

class Channel {
public:
    enum class Status { Ok, Closed, TimedOut, Malformed };

    // Takes `fd`, a connected stream socket.
    explicit Channel(int fd) : fd_(fd) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int fd() const { return fd_; }

    // False when the other side is gone.
    bool send(MessageType type, const void* data = nullptr, std::size_t size = 0, int passFd = -1);
    bool send(MessageType type, std::string_view text) { return send(type, text.data(), text.size()); }
    // How long the rest of a message that began may take to arrive.
    static constexpr std::chrono::seconds kRestOfMessage{2};

    // The next message, waiting until `deadline` for it to begin (a deadline in the past only
    // looks). Malformed: a length beyond kMaxPayload, or a
    // stream cut inside a message; the channel is then of no further use.
    Status receive(Message& message, platform::Deadline deadline);

    // A chunk as ChunkBegin and its pieces.
    bool sendChunk(const void* data, std::uint64_t size);
    // After a ChunkBegin message `begin`: its pieces, into `chunk`. Malformed for a total beyond
    // kMaxChunk, a piece longer than what is left, or anything but a piece.
    Status receiveChunk(const Message& begin, std::vector<unsigned char>& chunk, platform::Deadline deadline);

private:
    Status readExactly(void* data, std::size_t size, platform::Deadline deadline, int* passedFd);

    int fd_;
};

// Little helpers for the fixed fields of a payload.
template <typename T>
void append(std::vector<unsigned char>& payload, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    payload.insert(payload.end(), bytes, bytes + sizeof value);
}

// Reads field `T` at `offset`; false when the payload is too short for it.
template <typename T>
bool field(const std::vector<unsigned char>& payload, std::size_t offset, T& value) {
    if (offset > payload.size() || payload.size() - offset < sizeof value) return false;
    std::copy(payload.begin() + static_cast<std::ptrdiff_t>(offset),
              payload.begin() + static_cast<std::ptrdiff_t>(offset + sizeof value),
              reinterpret_cast<unsigned char*>(&value));
    return true;
}

}  // namespace isolation
