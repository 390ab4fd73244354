#pragma once
// Waiting for another thread to leave something, with a deadline. The user-interface thread
// waits this way for audio and MIDI calls to leave an instance, a table or a driver; those
// threads never wait. A plug-in that never returns keeps such a call inside for ever, so every
// wait ends at its deadline and tells the caller, who then abandons what it waited for instead of
// freeing it.

#include <chrono>
#include <thread>

namespace platform {

using Deadline = std::chrono::steady_clock::time_point;

inline Deadline deadlineIn(std::chrono::steady_clock::duration wait) { return std::chrono::steady_clock::now() + wait; }

// Looks at `done` until it holds or `deadline` passes, sleeping briefly between looks (the calls
// waited for last one audio block at most, and the waiting thread must not spin a core the audio
// thread may need). True when `done` held.
template <typename Done>
bool waitUntil(Done done, Deadline deadline, std::chrono::microseconds pause = std::chrono::microseconds(100)) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace platform
