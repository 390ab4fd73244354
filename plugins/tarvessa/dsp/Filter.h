#pragma once
// Resonant 12 dB/octave low-pass: a trapezoidal state-variable filter, which stays stable for
// any cutoff and damping, even when both change every few samples.

#include <algorithm>
#include <cmath>

namespace tarvessa {

class LowPassFilter {
public:
    void reset() { ic1_ = ic2_ = 0.0f; }

    // cutoff in Hz; damping from 2 (no resonance) down towards 0 (self-oscillation).
    void setup(float cutoffHz, float damping, float sampleRate) {
        const float limited = std::clamp(cutoffHz, 10.0f, 0.45f * sampleRate);
        const float g = std::tan(3.14159265f * limited / sampleRate);
        a1_ = 1.0f / (1.0f + g * (g + damping));
        a2_ = g * a1_;
        a3_ = g * a2_;
    }

    void process(float* samples, int n) {
        float ic1 = ic1_;
        float ic2 = ic2_;
        for (int i = 0; i < n; ++i) {
            const float v3 = samples[i] - ic2;
            const float v1 = a1_ * ic1 + a2_ * v3;
            const float v2 = ic2 + a2_ * ic1 + a3_ * v3;
            ic1 = 2.0f * v1 - ic1;
            ic2 = 2.0f * v2 - ic2;
            samples[i] = v2;
        }
        ic1_ = ic1;
        ic2_ = ic2;
    }

private:
    float a1_ = 1.0f, a2_ = 0.0f, a3_ = 0.0f;
    float ic1_ = 0.0f, ic2_ = 0.0f;
};

}  // namespace tarvessa
