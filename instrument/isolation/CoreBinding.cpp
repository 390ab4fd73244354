/*
 * Reads and sets the cores a thread may run on; binding to one core is the general call with a
 * mask of one.
 */
#include "instrument/isolation/CoreBinding.h"

#include "instrument/isolation/SystemCallOutOfSight.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace isolation {

int currentCore() { return ::sched_getcpu(); }

cpu_set_t coresOfThisThread() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0) {
        // An unreadable mask becomes every core, so binding to it later narrows nothing.
        for (int core = 0; core < CPU_SETSIZE; ++core) CPU_SET(core, &cores);
    }
    return cores;
}

bool bindToCore(pid_t thread, int core) {
    // Past this check the mask holds exactly one core.
    if (core < 0 || core >= CPU_SETSIZE) return false;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    return bindToCores(thread, cores);
}

bool bindToCores(pid_t thread, const cpu_set_t& cores) {
    SystemCallOutOfSight outOfSight;
    return ::syscall(SYS_sched_setaffinity, thread, sizeof cores, &cores) == 0;
}

}  // namespace isolation
