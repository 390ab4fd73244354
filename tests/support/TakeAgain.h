#pragma once
// Taking a real-time measurement again when the machine spoiled it. The dummy JACK server and its
// clients run without real-time priority in the tests, so a loaded machine may run a period late
// (an xrun) and lose or break what flowed through the graph in it, whoever receives it. A take
// that such a period spoiled says so and is taken again; a fault spoils every take, so it still
// shows. The last take is kept whatever it came to: a caller that needs one clean take checks
// `Takes::late`.

#include <iostream>
#include <string>

namespace testsupport {

// One take, as the measurement sees it.
struct Take {
    int number = 1;     // 1 for the first
    bool last = false;  // no take follows it, late or not
    // Set by the measurement when a late period (or a thread that woke that late) spoiled it. A
    // take left unmarked is kept, so one that ends early on a fatal gtest assertion ends the takes.
    bool late = false;
    std::string why;  // what made it late, for the log
};

struct Takes {
    int count = 0;      // how many were made
    bool late = false;  // the last one was spoiled too: every take ran late
};

// Calls `measure(Take&)` until a take is not marked late, at most `most` times.
template <typename Measure>
Takes takeAgainWhileLate(int most, Measure&& measure) {
    Takes takes;
    for (int number = 1; number <= most; ++number) {
        Take take;
        take.number = number;
        take.last = number == most;
        measure(take);
        takes.count = number;
        takes.late = take.late;
        if (!take.late) break;
        if (!take.last) {
            std::cout << "take " << number << " spoiled by a late period" << (take.why.empty() ? "" : " (") << take.why
                      << (take.why.empty() ? "" : ")") << "; taken again\n";
        }
    }
    return takes;
}

}  // namespace testsupport
