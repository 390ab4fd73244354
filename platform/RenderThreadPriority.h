#pragma once
// The real-time priority of the thread the running audio driver renders on: what a thread of
// ours that must keep the driver's pace (an isolated instance's render thread, in its child)
// asks for. SCHED_FIFO at that priority; 0 when the driver's thread runs at normal priority or
// no driver runs. The driver sets it as it opens or starts its thread; any thread reads it.

namespace platform {

int renderThreadPriority();
void setRenderThreadPriority(int priority);

}  // namespace platform
