/*
 * Creates or maps one block of shared memory and owns both its mapping and its descriptor. The
 * public constructor creates, sizes, seals and maps a memory file, then fills in the header;
 * `adopt` maps a received descriptor and compares the header with a layout recomputed from its
 * counts. Either one records a failure as text and leaves the base pointer null, so callers check
 * `valid()` before using the header, events or channels.
 */
#include "instrument/isolation/SharedBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace isolation {
namespace {

std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

SharedBlock::SharedBlock(const HandOverLayout& layout) : layout_(layout) {
    // The child gets it through its socket; no other program started meanwhile may inherit it.
    fd_ = ::memfd_create("tarvessa-hand-over", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (fd_ < 0) {
        error_ = systemError("memfd_create");
        return;
    }
    // A new memory file has length 0, so it gets its size before the grow seal below, which would
    // refuse this call.
    if (::ftruncate(fd_, static_cast<off_t>(layout.totalSize())) != 0) {
        error_ = systemError("ftruncate");
        return;
    }
    // Neither side may change the size under the other's mapping (a shrink would fault the reader).
    ::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* base = ::mmap(nullptr, layout.totalSize(), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) {
        error_ = systemError("mmap");
        return;
    }
    // A fresh memory file reads as zeros; the header's atomics start their lives here.
    auto* header = new (base) HandOverHeader{};
    header->magic = kHandOverMagic;
    header->version = kHandOverVersion;
    header->inputCount = layout.inputCount();
    header->outputCount = layout.outputCount();
    header->maxFrames = layout.maxFrames();
    header->maxEvents = layout.maxEvents();
    header->totalSize = layout.totalSize();
    // Set last, so `valid()` is true only once the header is complete; after an early return the
    // destructor just closes the descriptor.
    base_ = base;
}

SharedBlock SharedBlock::adopt(int fd) {
    SharedBlock block;
    // Taken over before the checks, so a rejected block still closes it.
    block.fd_ = fd;
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        block.error_ = "the hand-over block's descriptor is not open";
        return block;
    }
    const auto fileSize = static_cast<std::size_t>(status.st_size);
    if (fileSize < sizeof(HandOverHeader)) {
        block.error_ = "the hand-over block is too small for its header";
        return block;
    }
    void* base = ::mmap(nullptr, fileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        block.error_ = systemError("mmap");
        return block;
    }
    const auto* header = static_cast<const HandOverHeader*>(base);
    const auto layout =
        HandOverLayout::forCounts(header->inputCount, header->outputCount, header->maxFrames, header->maxEvents);
    if (header->magic != kHandOverMagic || header->version != kHandOverVersion) {
        block.error_ = "the hand-over block is not one of ours";
    } else if (!layout) {
        block.error_ = "the hand-over block's counts are out of bounds";
    } else if (layout->totalSize() != fileSize || header->totalSize != fileSize) {
        block.error_ = "the hand-over block's size does not match its counts";
    }
    // `base_` is still null here and the destructor would skip the unmapping, so it is done now,
    // with the size that was mapped.
    if (!block.error_.empty()) {
        ::munmap(base, fileSize);
        return block;
    }
    block.layout_ = *layout;
    block.base_ = base;
    return block;
}

// The source is left without mapping or descriptor, so each is released once; the layout is copied
// because the destructor takes the mapping's length from it.
SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : layout_(other.layout_),
      base_(std::exchange(other.base_, nullptr)),
      fd_(std::exchange(other.fd_, -1)),
      error_(std::move(other.error_)) {}

SharedBlock::~SharedBlock() {
    if (base_ != nullptr) ::munmap(base_, layout_.totalSize());
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace isolation
