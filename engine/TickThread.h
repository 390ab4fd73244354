#pragma once
// The editor tick: a thread of below-normal priority that posts WM_EDITOR_TICK to the main
// window every 50 ms, so that the user-interface thread idles the editors.
//
// It is stopped (and joined) by stop or by the destructor: the window it posts to belongs to the
// caller and must not be posted to once the engine has shut down.
//
// It ticks only while some editor is open (setActive): with none there is nothing to idle, and a
// thread that wakes the user-interface thread twenty times a second for nothing costs both of
// them wake-ups (the headless player opens no editor at all).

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

    // Starts the thread for `target` (a null target gets nothing). A running thread is left alone.
    void start(platform::MessageTarget* target);
    // Posts every 50 ms while active (from the moment it becomes so); sleeps without waking
    // otherwise. Inactive at first.
    void setActive(bool active);
    // Returns once the thread has ended; no post is made afterwards.
    void stop();

private:
    void run(const std::stop_token& stopToken, platform::MessageTarget* target);

    std::mutex mutex_;  // for the sleep and `active_`: stop and setActive wake the thread
    std::condition_variable_any wake_;
    bool active_ = false;
    std::jthread thread_;
};
