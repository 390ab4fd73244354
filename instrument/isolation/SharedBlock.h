#pragma once
// One hand-over block (HandOverLayout.h) in shared memory: created by the program as an anonymous
// memory file, whose descriptor the child is sent over its socket, and mapped by the child from that descriptor.
// Mapped once; nothing is allocated per period.

#include "instrument/isolation/HandOverLayout.h"

#include <cstddef>
#include <string>

namespace isolation {

class SharedBlock {
public:
    // The program's side: a new block for the layout, header filled in, both sequences at 0.
    // Invalid (with `error()`) when the system gives no memory file or mapping.
    explicit SharedBlock(const HandOverLayout& layout);
    // The child's side: maps the block behind `fd` (kept open by the object) and checks it: a
    // header of ours whose counts are within bounds and whose size is the file's. Invalid
    // otherwise, with the reason in `error()`.
    static SharedBlock adopt(int fd);

    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&&) = delete;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock();

    bool valid() const { return base_ != nullptr; }
    const std::string& error() const { return error_; }
    // The descriptor of the memory file: for the child to be sent.
    int fd() const { return fd_; }
    // The layout as this side computed it (never as read back from the shared header).
    const HandOverLayout& layout() const { return layout_; }

    HandOverHeader& header() const { return *static_cast<HandOverHeader*>(base_); }
    HandOverEvent* events() const { return reinterpret_cast<HandOverEvent*>(bytes() + layout_.eventsOffset()); }
    float* input(std::uint32_t index) const { return reinterpret_cast<float*>(bytes() + layout_.inputOffset(index)); }
    float* output(std::uint32_t index) const { return reinterpret_cast<float*>(bytes() + layout_.outputOffset(index)); }

private:
    SharedBlock() = default;
    unsigned char* bytes() const { return static_cast<unsigned char*>(base_); }

    HandOverLayout layout_{};
    void* base_ = nullptr;
    int fd_ = -1;
    std::string error_;
};

}  // namespace isolation
