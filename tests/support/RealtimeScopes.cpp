// The allocation counter of the RealtimeSanitizer build. Counting cannot live beside the
// sanitizer's runtime, which replaces malloc itself; instead a ThisThread scope makes the calling
// thread a real-time context for its life, so anything in it that allocates, frees, locks, sleeps
// or blocks stops the test with the sanitizer's report and stack. The count is then always zero.
// The other threads' real-time paths (the drivers' callbacks) are checked through their
// TV_REALTIME marks, which the sanitizer turns into real-time contexts of their own: AllThreads
// has nothing left to do.
#include "tests/support/AllocationCounter.h"

// The runtime's own entry points, which the marked functions call on entry and exit.
extern "C" {
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

namespace testsupport {

AllocationCounter::ThisThread::ThisThread() : start_(0) { __rtsan_realtime_enter(); }
AllocationCounter::ThisThread::~ThisThread() { __rtsan_realtime_exit(); }
std::size_t AllocationCounter::ThisThread::count() const { return start_; }

AllocationCounter::AllThreads::AllThreads() : start_(0) {}
AllocationCounter::AllThreads::~AllThreads() = default;
std::size_t AllocationCounter::AllThreads::count() const { return start_; }

}  // namespace testsupport
