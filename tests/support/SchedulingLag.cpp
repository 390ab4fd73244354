/*
 * A background thread sleeps in steps of a millisecond and keeps its largest overshoot in an
 * atomic for others to read, until the destructor raises the quit flag and joins it.
 */
#include "tests/support/SchedulingLag.h"

namespace testsupport {

SchedulingLag::SchedulingLag() {
    thread_ = std::thread([this] {
        using namespace std::chrono;
        constexpr auto kStep = milliseconds(1);
        while (!quit_.load(std::memory_order_relaxed)) {
            const auto due = steady_clock::now() + kStep;
            std::this_thread::sleep_until(due);
            const long long lag = duration_cast<microseconds>(steady_clock::now() - due).count();
            // A separate load and store suffice, as this thread is the only writer.
            if (lag > largest_.load(std::memory_order_relaxed)) largest_.store(lag, std::memory_order_relaxed);
        }
    });
}

SchedulingLag::~SchedulingLag() {
    quit_.store(true, std::memory_order_relaxed);
    thread_.join();
}

}  // namespace testsupport
