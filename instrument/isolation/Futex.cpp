/*
 * Turns waiting and waking on a shared word into raw futex calls whose results are dropped, so a
 * caller learns what happened only by reading the word again.
 */
#include "instrument/isolation/Futex.h"

#include "instrument/isolation/SystemCallOutOfSight.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace isolation {
namespace {

std::uint32_t* address(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }

}  // namespace

void futexWake(std::atomic<std::uint32_t>& word) {
    SystemCallOutOfSight outOfSight;
    ::syscall(SYS_futex, address(word), FUTEX_WAKE, 0x7fffffff, nullptr, nullptr, 0);
}

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::nanoseconds limit) {
    // A limit already spent returns without a system call; the kernel refuses a negative time.
    if (limit.count() <= 0) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(seconds.count());
    // The part below a second: 1.5 s becomes 1 and 500000000.
    relative.tv_nsec = static_cast<long>((limit - seconds).count());
    SystemCallOutOfSight outOfSight;
    ::syscall(SYS_futex, address(word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

}  // namespace isolation
