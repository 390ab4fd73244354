#pragma once
// For libFuzzer targets: the largest single allocation a reader makes while it reads one input,
// seen through the sanitizer's allocation hooks. A reader must never trust a count or a length in
// its input as a size to allocate.

#include <sanitizer/allocator_interface.h>

#include <cstddef>

namespace fuzzsupport {

namespace detail {
inline std::size_t largestAllocation = 0;
inline bool watching = false;

inline void onAllocation(const volatile void*, std::size_t size) {
    if (watching && size > largestAllocation) largestAllocation = size;
}
inline void onRelease(const volatile void*) {}
}  // namespace detail

// From LLVMFuzzerInitialize.
inline void watchAllocations() { __sanitizer_install_malloc_and_free_hooks(detail::onAllocation, detail::onRelease); }

// Runs `read` and gives the largest allocation made meanwhile.
template <typename Read>
std::size_t largestAllocationOf(Read&& read) {
    detail::largestAllocation = 0;
    detail::watching = true;
    read();
    detail::watching = false;
    return detail::largestAllocation;
}

}  // namespace fuzzsupport
