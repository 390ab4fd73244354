#pragma once
// Keeps one system call out of the RealtimeSanitizer's sight, for the few calls the hand-over
// makes on the audio thread that cannot block (see Futex.h, CoreBinding.h). Whatever calls them
// stays checked.
#include "platform/RealTime.h"

namespace isolation {

class SystemCallOutOfSight {
public:
    SystemCallOutOfSight() {
#ifdef TV_REALTIME_SANITIZER
        __rtsan_disable();
#endif
    }
    ~SystemCallOutOfSight() {
#ifdef TV_REALTIME_SANITIZER
        __rtsan_enable();
#endif
    }
    SystemCallOutOfSight(const SystemCallOutOfSight&) = delete;
    SystemCallOutOfSight& operator=(const SystemCallOutOfSight&) = delete;
};

}  // namespace isolation
