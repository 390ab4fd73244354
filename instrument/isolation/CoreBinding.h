#pragma once
// Keeping both ends of a hand-over on one core. A wake-up that crosses cores costs the woken
// thread a trip through the idle loop of its core (on a virtual machine, through the hypervisor
// as well): far more than a switch between two threads of one core, which is all a hand-over
// needs when the audio thread waits anyway while the child renders. The scheduler places a woken
// thread on whichever core looks idle, so both threads must be bound for them to meet.
//
// Binding a thread to the core it runs on, or widening the cores a thread may use, moves nothing
// at once and waits for nothing: those two are fit for the audio thread.

#include "platform/RealTime.h"

#include <sched.h>
#include <sys/types.h>

namespace isolation {

// The core the calling thread runs on now, -1 when the system does not say. No system call: the
// kernel keeps it in the thread's restartable-sequence area.
TV_REALTIME int currentCore();

// The cores the calling thread may run on now.
cpu_set_t coresOfThisThread();

// Binds thread `thread` (0: the calling thread) to `core` alone. False when the system refuses
// (no such core, a core this process may not use, a thread that is gone).
TV_REALTIME bool bindToCore(pid_t thread, int core);

// Lets thread `thread` (0: the calling thread) run on any of `cores` again.
TV_REALTIME bool bindToCores(pid_t thread, const cpu_set_t& cores);

}  // namespace isolation
