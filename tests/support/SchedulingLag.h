#pragma once
// Measures how late an ordinary thread wakes while it runs: the largest lag between the moment
// a short sleep should have ended and the moment the thread ran again. A take of real-time audio
// through threads without real-time priority breaks when the machine stalls them; this tells
// such a take from one broken by a fault.

#include <atomic>
#include <chrono>
#include <thread>

namespace testsupport {

class SchedulingLag {
public:
    SchedulingLag();
    ~SchedulingLag();
    SchedulingLag(const SchedulingLag&) = delete;
    SchedulingLag& operator=(const SchedulingLag&) = delete;

    // The largest lag seen since construction.
    std::chrono::microseconds largest() const {
        return std::chrono::microseconds(largest_.load(std::memory_order_relaxed));
    }

private:
    std::atomic<bool> quit_{false};
    std::atomic<long long> largest_{0};
    std::thread thread_;
};

}  // namespace testsupport
