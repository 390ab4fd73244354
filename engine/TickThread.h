#pragma once
// The editor tick: a thread of below-normal priority that posts WM_EDITOR_TICK to the main
// window every 50 ms, so that the user-interface thread idles the editors.
//
// It is stopped (and joined) by stop or by the destructor: the window it posts to belongs to the
// caller and must not be posted to once the engine has shut down.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {
class MessageTarget;
}

class TickThread {
public:
    static constexpr int kIntervalMilliseconds = 50;

    TickThread() = default;
    ~TickThread() { stop(); }
    TickThread(const TickThread&) = delete;
    TickThread& operator=(const TickThread&) = delete;

    // Starts posting to `target` (a null target gets nothing). A running thread is left alone.
    void start(platform::MessageTarget* target);
    // Returns once the thread has ended; no post is made afterwards.
    void stop();

private:
    void run(const std::stop_token& stopToken, platform::MessageTarget* target);

    std::mutex mutex_;  // for the sleep only: stop wakes the thread instead of waiting 50 ms
    std::condition_variable_any wake_;
    std::jthread thread_;
};
