#pragma once
// The least a hand-over between two processes costs this machine, without any of our code: a
// futex round trip between this process and a forked child over shared memory, the wake and the
// wait an isolated instance's period makes. Taken three ways, CPU of both sides per round trip:
//
// - back to back on one core: the cost of the switches alone, with everything warm;
// - on one core, one round trip per audio period, the core idle in between: what a period meets
//   when the core slept (on a virtual machine a halted vCPU may have given its core away);
// - back to back across two cores: the cost of waking a thread on another, idle, core.
//
// The isolation figures are ratios to the program's own cost per period, so the floor tells
// whether a machine can meet them at all.

#include <chrono>
#include <optional>

namespace benchsupport {

struct HandOverFloor {
    double backToBackMicros = 0.0;
    double oncePerPeriodMicros = 0.0;
    // Absent on a machine that lets this process use one core only.
    std::optional<double> acrossCoresMicros;
};

// Nothing when a child cannot be forked or the scheduler's statistics cannot be read.
std::optional<HandOverFloor> measureHandOverFloor(std::chrono::microseconds period);

}  // namespace benchsupport
