#pragma once
// What the block pump calls once per rendered pass. The audio facade implements it and forwards
// to the engine's render callback; a manager without a host renders silence.

#include "platform/FrameStamp.h"
#include "platform/RealTime.h"

// Render callback: (input table, input count, output table, output count, frames, context).
// Both tables hold 256 entries: the used ones first, each pointing to at least `frames`
// samples, then null. Outputs arrive cleared and are added into; inputs must not be written.
using AudioRenderCallback = void (*)(float** inputs, int inputCount, float** outputs, int outputCount, int frames,
                                     void* context);

class AudioRenderHost {
public:
    // Calls the registered render callback, if any, with these arguments; the result is 0.
    TV_REALTIME virtual int invokeRenderCallback(float** inputs, int inputCount, float** outputs, int outputCount,
                                                 int frames) = 0;
    // Before each invokeRenderCallback, on the same thread: where on the driver's frame clock the
    // frames about to be rendered begin (none when the driver keeps no such clock).
    TV_REALTIME virtual void setRenderPosition(platform::FrameStamp /*firstFrame*/) {}
    // Likewise: the rate of the driver that renders (0 when it has none).
    TV_REALTIME virtual void setRenderSampleRate(float /*rate*/) {}
    virtual ~AudioRenderHost() = default;
};
