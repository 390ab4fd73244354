#include "app/StopWatchdog.h"

#include "instrument/PluginCalls.h"

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <ctime>

namespace {

std::atomic<StopWatchdog*> active{nullptr};
// Set by requestStop (from a signal handler too), read by the watchdog's thread.
std::atomic<bool> stopRequested{false};
std::atomic<bool> finishing{false};

}  // namespace

StopWatchdog::StopWatchdog(std::chrono::milliseconds grace)
    : watched_(plugincalls::currentThreadRecord()), grace_(grace) {
    ::sem_init(&wake_, 0, 0);
    stopRequested.store(false);
    finishing.store(false);
    active.store(this);
    thread_ = std::thread([this] { watch(); });
}

StopWatchdog::~StopWatchdog() {
    finishing.store(true);
    ::sem_post(&wake_);
    thread_.join();
    active.store(nullptr);
    ::sem_destroy(&wake_);
}

void StopWatchdog::requestStop() {
    StopWatchdog* watchdog = active.load();
    if (watchdog == nullptr) return;
    stopRequested.store(true);
    ::sem_post(&watchdog->wake_);  // async-signal-safe
}

void StopWatchdog::stopAt(std::chrono::steady_clock::time_point when) {
    stopAt_.store(when.time_since_epoch().count());
    ::sem_post(&wake_);
}

bool StopWatchdog::stopDue() const {
    return stopRequested.load() || std::chrono::steady_clock::now().time_since_epoch().count() >= stopAt_.load();
}

void StopWatchdog::watch() {
    // Wakes at every request, and a few times a second once a stop is due, to look at the
    // user-interface thread.
    constexpr auto kLook = std::chrono::milliseconds(100);
    std::uint64_t seenCall = 0;
    auto seenSince = std::chrono::steady_clock::now();
    for (;;) {
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        const auto wait = stopDue() ? kLook : std::chrono::milliseconds(1000);
        until.tv_nsec += static_cast<long>(std::chrono::nanoseconds(wait).count());
        until.tv_sec += until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;
        while (::sem_timedwait(&wake_, &until) != 0 && errno == EINTR) {
        }
        if (finishing.load()) return;
        if (!stopDue()) continue;
        const std::uint64_t call = plugincalls::callInProgress(watched_);
        const auto now = std::chrono::steady_clock::now();
        if (call == 0 || call != seenCall) {
            seenCall = call;
            seenSince = now;
            continue;
        }
        if (now - seenSince >= grace_ && plugincalls::reportCall(watched_)) {
            // The stuck thread may hold any lock of ours or of the C library: nothing more of the
            // program runs, not even the handlers registered for exit.
            ::_exit(kStuckStatus);
        }
    }
}
