#pragma once
// A render host for driver tests: writes a constant per output (channel c gets value(c)),
// remembers what the pump asked for and the first input sample it saw.

#include "audio/AudioRenderHost.h"

#include <atomic>
#include <vector>

class RenderProbe final : public AudioRenderHost {
public:
    int invokeRenderCallback(float** inputs, int inputCount, float** outputs, int outputCount, int frames) override {
        calls.fetch_add(1, std::memory_order_relaxed);
        totalFrames.fetch_add(frames, std::memory_order_relaxed);
        lastFrames.store(frames, std::memory_order_relaxed);
        lastInputCount = inputCount;
        lastOutputCount = outputCount;
        if (inputCount > 0 && frames > 0) firstInputSample = inputs[0][frames - 1];
        for (int c = 0; c < outputCount; ++c) {
            for (int i = 0; i < frames; ++i) outputs[c][i] += value(c);
        }
        return 0;
    }
    static float value(int channel) { return channel == 0 ? 0.5f : -0.25f; }

    std::atomic<int> calls{0};
    std::atomic<long> totalFrames{0};
    std::atomic<int> lastFrames{0};
    int lastInputCount = 0;
    int lastOutputCount = 0;
    float firstInputSample = 0.0f;
};
