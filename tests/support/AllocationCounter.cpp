/*
 * Takes the place of the program's heap functions: requests are noted and then passed to glibc's
 * own allocator. Scopes switch the counting on by raising a depth, and a scope's count is the
 * total now less the total when it began, so the totals are never reset. The operator new forms
 * reach the count through malloc or posix_memalign and add nothing themselves.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
// The names under which glibc still offers its allocator; calling malloc from its own replacement
// would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<std::size_t> threadCounted{0};
std::atomic<std::size_t> allCounted{0};
std::atomic<int> countAllDepth{0};
thread_local int countThisThreadDepth = 0;

// Runs inside malloc, so it must not allocate. Relaxed order is enough, as the totals guard no
// other data.
inline void noteAllocation() {
    if (countThisThreadDepth > 0) threadCounted.fetch_add(1, std::memory_order_relaxed);
    if (countAllDepth.load(std::memory_order_relaxed) > 0) allCounted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
// Counts one per call, whether or not the block moves.
void* realloc(void* pointer, std::size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
}

// A size of zero asks for one byte, because new must return a non-null pointer.
void* operator new(std::size_t size) {
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    void* p = nullptr;
    if (posix_memalign(&p, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
// Both allocation paths give blocks that __libc_free accepts, so the aligned and sized forms need
// nothing more.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }

namespace testsupport {

// The depth belongs to the thread, so a scope must end on the thread that opened it. The total is
// shared by the threads being counted.
AllocationCounter::ThisThread::ThisThread() : start_(threadCounted.load()) { ++countThisThreadDepth; }
AllocationCounter::ThisThread::~ThisThread() { --countThisThreadDepth; }
std::size_t AllocationCounter::ThisThread::count() const { return threadCounted.load() - start_; }

AllocationCounter::AllThreads::AllThreads() : start_(allCounted.load()) { countAllDepth.fetch_add(1); }
AllocationCounter::AllThreads::~AllThreads() { countAllDepth.fetch_sub(1); }
std::size_t AllocationCounter::AllThreads::count() const { return allCounted.load() - start_; }

}  // namespace testsupport
