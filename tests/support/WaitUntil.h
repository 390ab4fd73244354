#pragma once
// Waiting for an event rather than for a fixed time: `condition` is polled every millisecond until
// it holds or `limit` has passed. The limit only ends a wait for a fault that already happened, so
// give it generously: a busy machine makes events late, never wrong.

#include <chrono>
#include <thread>

namespace testsupport {

template <typename Condition>
bool waitUntil(std::chrono::milliseconds limit, Condition&& condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
