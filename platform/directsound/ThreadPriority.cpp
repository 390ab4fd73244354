/*
 * Computes a SCHED_FIFO priority as an offset from the system's lowest one and applies it to the
 * calling thread, returning false when refused.
 */
#include "platform/directsound/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

int priorityAboveMinimum(int aboveMinimum) { return sched_get_priority_min(SCHED_FIFO) + aboveMinimum; }

bool raiseThisThreadPriority(int aboveMinimum) {
    sched_param parameter{};
    parameter.sched_priority = priorityAboveMinimum(aboveMinimum);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}

}  // namespace platform
