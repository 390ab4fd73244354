#pragma once
// Marks a function that runs on an audio or MIDI thread: it allocates nothing, takes no lock,
// never blocks and calls only functions marked the same way (or the plug-in, which we cannot
// mark). The mark is for the reader, for a search of the tree (`grep -rn TV_REALTIME`) and, with
// Clang, for tools that read annotations; it changes no code. Every marked function is driven by
// an allocation-counting test (tests/*/…AllocationTest.cpp), which fails on any allocation made
// on the calling thread.

#if defined(__clang__)
#define TV_REALTIME __attribute__((annotate("tv_realtime")))
#else
#define TV_REALTIME
#endif
