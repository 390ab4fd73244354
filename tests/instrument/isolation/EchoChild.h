#pragma once
// A stand-in for the instance in the child: each period's output 0 is input 0 plus the number of
// events, output 1 the sum of the events' messages, so a test can tell which period, and which
// events, an answer belongs to. Optionally holds a period back until the test lets it go, or
// takes a while over each.

#include "instrument/isolation/ChildHandOver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace isolationtest {

struct EchoChild {
    // While set, the child sits on the period it has (a plug-in stuck in process).
    std::atomic<bool> holdPeriods{false};
    std::atomic<std::uint64_t> rendered{0};
    // How long each period takes it (a heavy plug-in).
    std::atomic<std::int64_t> renderMicroseconds{0};

    TV_REALTIME void renderOne(isolation::ChildHandOver& child) {
        float events = static_cast<float>(child.eventCount());
        float sum = 0.0f;
        for (std::uint32_t i = 0; i < child.eventCount(); ++i) sum += static_cast<float>(child.event(i).message);
        for (std::uint32_t frame = 0; frame < child.frames(); ++frame) {
            child.output(0)[frame] = child.input(0)[frame] + events;
            child.output(1)[frame] = sum;
        }
    }

    // The render loop: until the program closes the block.
    void run(isolation::ChildHandOver& child) {
        while (true) {
            const auto wait = child.waitForPeriod(std::chrono::milliseconds(100));
            if (wait == isolation::ChildHandOver::Wait::Closing) return;
            if (wait == isolation::ChildHandOver::Wait::TimedOut) continue;
            while (holdPeriods.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::microseconds(renderMicroseconds.load()));
            renderOne(child);
            rendered.fetch_add(1);
            child.answer();
        }
    }
};

}  // namespace isolationtest
