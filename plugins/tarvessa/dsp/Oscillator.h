#pragma once
// Band-limited oscillator. The saw and pulse jumps are smoothed with PolyBLEP and the triangle's
// corners with PolyBLAMP, which keeps aliasing down at a handful of operations per sample.

#include "plugins/tarvessa/state/Parameters.h"

#include <algorithm>
#include <cmath>

namespace tarvessa {

namespace blep {

// Correction for a step from -1 to 1 at phase 0, for phase t in [0, 1) and increment dt.
inline float step(float t, float dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

// Correction for a change of slope of 2 per sample at phase 0 (the integral of `step`, whose jump
// is 2 as well: from -1 to 1).
inline float ramp(float t, float dt) {
    if (t < dt) {
        t = t / dt - 1.0f;
        return -t * t * t / 3.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt + 1.0f;
        return t * t * t / 3.0f;
    }
    return 0.0f;
}

inline float wrap(float phase) { return phase >= 1.0f ? phase - 1.0f : phase; }

}  // namespace blep

// sin(2 pi phase) for phase in [0, 1), accurate to about 1e-4: cheaper than std::sin per sample.
inline float sineOfPhase(float phase) {
    // Fold to [-0.25, 0.25] around the nearest zero crossing, then an odd polynomial.
    float x = phase < 0.5f ? phase : phase - 1.0f;  // [-0.5, 0.5)
    if (x > 0.25f)
        x = 0.5f - x;
    else if (x < -0.25f)
        x = -0.5f - x;
    const float y = x * 6.28318531f;
    const float y2 = y * y;
    return y * (1.0f + y2 * (-0.166666667f + y2 * (0.00833333333f + y2 * (-0.000198412698f + y2 * 2.75573192e-6f))));
}

class Oscillator {
public:
    void reset(float phase = 0.0f) { phase_ = phase; }
    float phase() const { return phase_; }

    // Adds `gain` times n samples of the waveform at `increment` cycles per sample into out.
    void render(float* out, int n, OscillatorWave wave, float increment, float width, float gain) {
        const float dt = std::clamp(increment, 0.0f, 0.49f);
        switch (wave) {
        case OscillatorWave::Saw:
            for (int i = 0; i < n; ++i) {
                out[i] += gain * (2.0f * phase_ - 1.0f - blep::step(phase_, dt));
                advance(dt);
            }
            break;
        case OscillatorWave::Pulse: {
            // Centred on zero whatever the width, so narrow pulses cost no headroom.
            const float offset = 2.0f * width - 1.0f;
            for (int i = 0; i < n; ++i) {
                float value = phase_ < width ? 1.0f : -1.0f;
                value += blep::step(phase_, dt) - blep::step(blep::wrap(phase_ + 1.0f - width), dt);
                out[i] += gain * (value - offset);
                advance(dt);
            }
            break;
        }
        case OscillatorWave::Sine:
            for (int i = 0; i < n; ++i) {
                out[i] += gain * sineOfPhase(phase_);
                advance(dt);
            }
            break;
        case OscillatorWave::Triangle:
            for (int i = 0; i < n; ++i) {
                float value = 4.0f * std::abs(phase_ - 0.5f) - 1.0f;
                // The slope jumps by -8 per cycle (-8 dt per sample) at the peak, phase 0, and by
                // +8 per cycle at the trough, phase 0.5; `ramp` is scaled for a jump of 2 per sample.
                value += 4.0f * dt * (blep::ramp(blep::wrap(phase_ + 0.5f), dt) - blep::ramp(phase_, dt));
                out[i] += gain * value;
                advance(dt);
            }
            break;
        }
    }

private:
    void advance(float dt) {
        phase_ += dt;
        if (phase_ >= 1.0f) phase_ -= 1.0f;
    }

    float phase_ = 0.0f;
};

}  // namespace tarvessa
