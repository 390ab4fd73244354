#pragma once
// Tells the windows which instrument holds the audio thread: a render call (process,
// processReplacing) of one instrument that has not returned for a while means no instrument
// sounds until it does. The user-interface thread looks a few times a second; the audio thread
// is never asked or waited for.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class Application;

class StuckRenderWatch {
public:
    // A render call that lasts this long is stuck: a period is a few milliseconds, and even a
    // plug-in that overloads the machine returns many times a second.
    static constexpr std::chrono::milliseconds kStuckAfter{1000};

    struct Stuck {
        std::string instrument;
        std::string call;        // e.g. "processReplacing"
        bool abandoned = false;  // given up already when its window was closed
    };

    // What the program's instruments do now, at `now`: the one whose render call has lasted
    // kStuckAfter or more, or one the engine gave up for that reason; an empty instrument when
    // none does.
    Stuck look(const Application& engine, std::chrono::steady_clock::time_point now);

private:
    struct Seen {
        const char* instrument;
        std::uint64_t call;
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Seen> seen_;
};
