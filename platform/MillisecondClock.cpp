/*
 * Reads milliseconds through an atomic function pointer, so the source can be swapped while other
 * threads read the clock.
 */
#include "platform/MillisecondClock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {

std::uint32_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // a vDSO call: no system call, no lock
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967296 ms, about 49.7 days, reads as 0 again.
    return static_cast<std::uint32_t>(ms);
}

std::atomic<MillisecondClockSource> clockSource{&monotonicMilliseconds};

}  // namespace

std::uint32_t millisecondClock() { return clockSource.load(std::memory_order_acquire)(); }

void setMillisecondClockSource(MillisecondClockSource source) {
    clockSource.store(source != nullptr ? source : &monotonicMilliseconds, std::memory_order_release);
}

}  // namespace platform
