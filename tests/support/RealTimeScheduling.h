#pragma once
// What the system lets a process's threads do about real-time scheduling, and what they do: a
// test of a thread's priority expects what the machine allows (a CI container refuses it, a
// workstation with rtprio rights grants it) and reads what it got from outside.

#include <sys/types.h>

#include <utility>
#include <vector>

namespace testsupport {

// Whether a thread of this process may run at SCHED_FIFO `priority` (tried on a thread of its own).
bool systemGrantsRealTime(int priority);

// The threads of process `pid` that run under a real-time policy: the policy and the priority of each.
std::vector<std::pair<int, int>> realTimeThreads(pid_t pid);

}  // namespace testsupport
