#pragma once
// Waking and waiting on a 32-bit word that two processes share (a futex on a shared mapping, so
// never the private flavour, which only pairs threads of one process).
//
// Both are real-time: the hand-over's whole point is that the audio thread waits, for at most a
// bounded share of its period, for another process to render. The RealtimeSanitizer treats every
// raw system call as blocking, so these two, and only for the system call itself, are kept out
// of its sight; whatever calls them stays checked.

#include "platform/RealTime.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace isolation {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word must be a plain lock-free 32-bit word");

// Tells the core it is in a wait loop (lets a sibling hyper-thread run, saves power).
TV_REALTIME inline void relaxCore() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Wakes every waiter on `word`.
TV_REALTIME void futexWake(std::atomic<std::uint32_t>& word);

// Sleeps while `word` holds `expected`, at most `limit`. Returns at once when it holds another
// value already; may return early (a wake, a signal): the caller looks at the word again.
TV_REALTIME void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::nanoseconds limit);

}  // namespace isolation
