#pragma once
// A millisecond periodic timer standing in for the multimedia timer: every event runs on a
// thread of its own that sleeps to absolute deadlines (so ticks do not drift) and asks for
// real-time scheduling, which it keeps only where the system allows it.

#include <cstdint>

namespace platform {

using MmResult = std::uint32_t;
using TimerCallback = void (*)(std::uint32_t timerId, std::uint32_t message, std::uintptr_t user,
                               std::uintptr_t reserved1, std::uintptr_t reserved2);

constexpr MmResult TIMERR_NOERROR = 0;
constexpr MmResult TIMERR_NOCANDO = 97;
constexpr MmResult MMSYSERR_INVALPARAM = 11;

constexpr std::uint32_t TIME_ONESHOT = 0;
constexpr std::uint32_t TIME_PERIODIC = 1;

class TimerService {
public:
    virtual ~TimerService() = default;
    virtual MmResult beginPeriod(std::uint32_t milliseconds) = 0;
    virtual MmResult endPeriod(std::uint32_t milliseconds) = 0;
    // The event's identifier, 0 when none was created.
    virtual std::uint32_t setEvent(std::uint32_t delay, std::uint32_t resolution, TimerCallback callback,
                                   std::uintptr_t user, std::uint32_t flags) = 0;
    virtual MmResult killEvent(std::uint32_t timerId) = 0;
};

MmResult timeBeginPeriod(std::uint32_t milliseconds);
MmResult timeEndPeriod(std::uint32_t milliseconds);
std::uint32_t timeSetEvent(std::uint32_t delay, std::uint32_t resolution, TimerCallback callback, std::uintptr_t user,
                           std::uint32_t flags);
// Stops the event and waits until its callback has returned; not to be called from the callback.
MmResult timeKillEvent(std::uint32_t timerId);

// The SCHED_FIFO priority the last timer started runs its callbacks at, once timeSetEvent
// returned; 0 when the system kept it at normal priority (or none was started).
int timerThreadPriority();

// Replaces the timers (not owned; tests drive ticks by hand); null restores the real ones.
TimerService* setTimerService(TimerService* service);

}  // namespace platform
