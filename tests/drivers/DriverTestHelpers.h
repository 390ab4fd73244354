#pragma once
// Small helpers for the tests that drive real servers.

#include "tests/support/WaitUntil.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

// Runs `step` and ends the test program when it takes longer than `limit`: a hang in stop or close
// must fail the run instead of stalling it.
inline bool finishesWithin(std::chrono::milliseconds limit, const std::function<void()>& step) {
    std::packaged_task<void()> task(step);
    auto done = task.get_future();
    std::thread worker(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "a step did not finish within %lld ms\n", static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(3);
    }
    worker.join();
    return true;
}

using testsupport::waitUntil;
