/*
 * Runs a thread that posts a tick at intervals while active and otherwise sleeps on a condition
 * variable. setActive changes the flag under the mutex and wakes the thread; stop wakes it through
 * the stop token, then joins it.
 */
#include "engine/TickThread.h"

#include "engine/Application.h"
#include "platform/MessageTarget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace {

// Below normal: one step of niceness for this thread only (Linux keeps niceness per thread).
// Failure (a sandbox forbidding it) leaves the default priority, which is harmless.
void lowerThisThreadsPriority() {
    const auto thread = static_cast<id_t>(gettid());
    // getpriority can return -1 as a genuine niceness, so only errno, cleared beforehand, tells a
    // failure from a value.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, thread);
    if (errno == 0) static_cast<void>(setpriority(PRIO_PROCESS, thread, nice + 1));
}

}  // namespace

void TickThread::start(platform::MessageTarget* target) {
    // Stays joinable until stop has joined it, so a later start can run a new thread.
    if (thread_.joinable()) return;
    thread_ = std::jthread([this, target](const std::stop_token& stopToken) { run(stopToken, target); });
}

void TickThread::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void TickThread::setActive(bool active) {
    {
        std::lock_guard lock(mutex_);
        if (active_ == active) return;
        active_ = active;
    }
    wake_.notify_all();
}

void TickThread::run(const std::stop_token& stopToken, platform::MessageTarget* target) {
    lowerThisThreadsPriority();
    std::unique_lock lock(mutex_);
    while (!stopToken.stop_requested()) {
        if (!active_) {
            // Also returns on a stop request with active_ still false, hence the trip back to the
            // loop's test instead of a post.
            wake_.wait(lock, stopToken, [this] { return active_; });
            continue;
        }
        if (target != nullptr) target->post(WM_EDITOR_TICK);
        // Going inactive or a stop request ends this wait early; otherwise it times out and the
        // loop posts again.
        wake_.wait_for(lock, stopToken, std::chrono::milliseconds(kIntervalMilliseconds), [this] { return !active_; });
    }
}
