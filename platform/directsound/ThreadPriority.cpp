#include "platform/directsound/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

bool raiseThisThreadPriority(int aboveMinimum) {
    sched_param parameter{};
    parameter.sched_priority = sched_get_priority_min(SCHED_FIFO) + aboveMinimum;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
}

}  // namespace platform
