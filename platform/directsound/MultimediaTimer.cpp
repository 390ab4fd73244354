/*
 * Runs each timer on its own thread, which sleeps to absolute deadlines and then calls the
 * callback. The free functions forward to the installed TimerService or, if there is none, to the
 * built-in one, which keeps its timers in a map under a mutex. Creating a timer waits until its
 * thread has settled its priority; killing one joins the thread, so the callback cannot run after
 * a successful kill.
 */
#include "platform/directsound/MultimediaTimer.h"

#include "platform/directsound/ThreadPriority.h"

#include <time.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
namespace {

constexpr long kNanosecondsPerMillisecond = 1'000'000;
constexpr long kNanosecondsPerSecond = 1'000'000'000;
// Ticks further behind than this are dropped rather than run back to back.
constexpr long kMaximumLagNanoseconds = 20 * kNanosecondsPerMillisecond;

// Carries into tv_sec because clock_nanosleep rejects a tv_nsec of a full second or more:
// 999,000,000 plus 5,000,000 becomes 4,000,000 and one second.
void advance(timespec& t, long nanoseconds) {
    t.tv_nsec += nanoseconds;
    while (t.tv_nsec >= kNanosecondsPerSecond) {
        t.tv_nsec -= kNanosecondsPerSecond;
        ++t.tv_sec;
    }
}

// Steps above the lowest real-time priority the timers' threads ask for.
constexpr int kTimerPriorityStep = 10;
std::atomic<int> lastTimerPriority{0};

long long toNanoseconds(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * kNanosecondsPerSecond + t.tv_nsec;
}

class TimerEvent {
public:
    // A delay of 0 becomes 1 ms, since a zero period would never move the deadline forward.
    TimerEvent(std::uint32_t id, std::uint32_t delay, TimerCallback callback, std::uintptr_t user, bool periodic)
        : id_(id), delay_(delay == 0 ? 1 : delay), callback_(callback), user_(user), periodic_(periodic) {
        thread_ = std::thread([this] { run(); });
        // Whoever starts the timer may ask at once at which priority its callbacks run.
        started_.wait(false, std::memory_order_acquire);
    }
    // The flag does not interrupt a sleep, so the join can last for the rest of the current period
    // or of a running callback.
    ~TimerEvent() {
        quit_.store(true, std::memory_order_release);
        if (thread_.joinable()) thread_.join();
    }
    TimerEvent(const TimerEvent&) = delete;
    TimerEvent& operator=(const TimerEvent&) = delete;

    bool onOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run() {
        // Above the ALSA feeder: the timer's callback fills the buffer the feeder plays from.
        const bool raised = raiseThisThreadPriority(kTimerPriorityStep);
        lastTimerPriority.store(raised ? priorityAboveMinimum(kTimerPriorityStep) : 0, std::memory_order_release);
        started_.store(true, std::memory_order_release);
        started_.notify_all();
        const long period = static_cast<long>(delay_) * kNanosecondsPerMillisecond;
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        while (!quit_.load(std::memory_order_acquire)) {
            // Each deadline builds on the previous one, not on the time of waking, so small delays
            // do not add up to drift.
            advance(deadline, period);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            if (quit_.load(std::memory_order_acquire)) return;
            callback_(id_, 0, user_, 0, 0);
            if (!periodic_) return;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // With a 10 ms period, a callback that ends 15 ms after its deadline leaves the next
            // tick 5 ms overdue, and it runs at once. Ending 25 ms late passes the 20 ms limit, so
            // the next tick comes 10 ms from now.
            if (toNanoseconds(now) - toNanoseconds(deadline) > kMaximumLagNanoseconds) deadline = now;
        }
    }

    std::uint32_t id_;
    std::uint32_t delay_;
    TimerCallback callback_;
    std::uintptr_t user_;
    bool periodic_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> started_{false};
    std::thread thread_;
};

class ThreadTimerService final : public TimerService {
public:
    MmResult beginPeriod(std::uint32_t milliseconds) override {
        // Sleeps to absolute deadlines are already as fine as the kernel's timers.
        return milliseconds == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
    }
    MmResult endPeriod(std::uint32_t milliseconds) override {
        return milliseconds == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
    }
    std::uint32_t setEvent(std::uint32_t delay, std::uint32_t /*resolution*/, TimerCallback callback,
                           std::uintptr_t user, std::uint32_t flags) override {
        if (callback == nullptr) return 0;
        std::lock_guard lock(mutex_);
        const std::uint32_t id = nextId_++;
        if (nextId_ == 0) nextId_ = 1;
        try {
            // The timer is built before the map entry is made, so a thread that fails to start
            // leaves no null entry for killEvent to dereference.
            events_[id] = std::make_unique<TimerEvent>(id, delay, callback, user, (flags & TIME_PERIODIC) != 0);
        } catch (...) {
            return 0;
        }
        return id;
    }
    MmResult killEvent(std::uint32_t timerId) override {
        std::unique_ptr<TimerEvent> event;
        {
            std::lock_guard lock(mutex_);
            auto it = events_.find(timerId);
            // A callback cannot kill its own timer, because the thread would have to join itself.
            if (it == events_.end() || it->second->onOwnThread()) return MMSYSERR_INVALPARAM;
            // Once the entry is taken out under the lock, a second kill of the same identifier
            // finds nothing, and the callback can still use the service while it is being waited
            // for.
            event = std::move(it->second);
            events_.erase(it);
        }
        event.reset();  // joins outside the lock
        return TIMERR_NOERROR;
    }

private:
    std::mutex mutex_;
    std::uint32_t nextId_ = 1;
    std::map<std::uint32_t, std::unique_ptr<TimerEvent>> events_;
};

ThreadTimerService& realService() {
    static ThreadTimerService service;
    return service;
}

std::atomic<TimerService*> installed{nullptr};

// Chosen anew on each call, so an identifier goes to the service installed now, even if another
// one issued it.
TimerService& service() {
    TimerService* s = installed.load(std::memory_order_acquire);
    return s != nullptr ? *s : realService();
}

}  // namespace

MmResult timeBeginPeriod(std::uint32_t milliseconds) { return service().beginPeriod(milliseconds); }
MmResult timeEndPeriod(std::uint32_t milliseconds) { return service().endPeriod(milliseconds); }

std::uint32_t timeSetEvent(std::uint32_t delay, std::uint32_t resolution, TimerCallback callback, std::uintptr_t user,
                           std::uint32_t flags) {
    return service().setEvent(delay, resolution, callback, user, flags);
}

MmResult timeKillEvent(std::uint32_t timerId) { return service().killEvent(timerId); }

int timerThreadPriority() { return lastTimerPriority.load(std::memory_order_acquire); }

TimerService* setTimerService(TimerService* replacement) {
    TimerService* previous = installed.exchange(replacement, std::memory_order_acq_rel);
    return previous;
}

}  // namespace platform
