#pragma once
// Makes sure a stop request ends the program even when the user-interface thread is stuck in a
// plug-in call that never returns (an effOpen that hangs, an editor idle that loops): then no
// code of ours runs on that thread again to carry the request out. The watchdog's own thread
// waits for a stop request; once one is due, it looks at the user-interface thread a few times a
// second, and when it finds that thread inside one and the same plug-in call for the whole grace
// period, it names that instrument and call on stderr and ends the process with a failure
// status, without running any more of the program's code.
//
// A user-interface thread that is merely busy (waiting for an answer to a question, say) is left
// alone: only a plug-in call that does not return counts.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <semaphore.h>

class StopWatchdog {
public:
    static constexpr std::chrono::milliseconds kGrace{3000};
    static constexpr int kStuckStatus = 1;

    // Call on the user-interface thread, which is the one watched. One at a time per process.
    explicit StopWatchdog(std::chrono::milliseconds grace = kGrace);
    ~StopWatchdog();
    StopWatchdog(const StopWatchdog&) = delete;
    StopWatchdog& operator=(const StopWatchdog&) = delete;

    // A stop was requested. Async-signal-safe; does nothing while no watchdog exists.
    static void requestStop();
    // A stop is due at `when` (a run of limited length), whether or not anything asks for it then.
    void stopAt(std::chrono::steady_clock::time_point when);

private:
    void watch();
    bool stopDue() const;

    sem_t wake_{};
    int watched_ = -1;
    std::chrono::milliseconds grace_;
    // Steady-clock ticks of the due stop; the largest value while none is due.
    std::atomic<std::int64_t> stopAt_{INT64_MAX};
    std::thread thread_;
};
