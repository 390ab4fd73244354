#pragma once
// What sees each block the engine renders, once it is final (every instance added, clamped):
// called on the audio driver's thread, so it may not lock, allocate or wait.

#include "platform/RealTime.h"

class RenderTap {
public:
    // `sampleRate` is the rate the block was rendered at (0 when not known).
    TV_REALTIME virtual void onBlock(const float* const* outputs, int outputCount, int frames, float sampleRate) = 0;

protected:
    ~RenderTap() = default;
};
