#pragma once
// Real-time scheduling for the threads of the DirectSound-like layer (the 1 ms timer and the
// ALSA feeder): SCHED_FIFO at `aboveMinimum` steps above its lowest priority. Allowed only with
// an rtprio limit or the capability; without it the thread stays at normal priority, which is
// still on time on an idle machine. True when the calling thread was raised.

namespace platform {

bool raiseThisThreadPriority(int aboveMinimum);
// The priority raiseThisThreadPriority(aboveMinimum) asks for.
int priorityAboveMinimum(int aboveMinimum);

}  // namespace platform
