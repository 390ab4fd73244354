#pragma once
// The low-frequency oscillator shared by all voices, so that vibrato and filter movement stay in
// step across a chord. It advances once per control period.

#include "plugins/tarvessa/dsp/Oscillator.h"
#include "plugins/tarvessa/state/Parameters.h"

#include <cstdint>

namespace tarvessa {

class Lfo {
public:
    void reset() {
        phase_ = 0.0;
        held_ = 0.0f;
    }

    // Value in [-1, 1] at the present phase.
    float value(LfoWave wave) const {
        const float p = static_cast<float>(phase_);
        switch (wave) {
        case LfoWave::Sine: return sineOfPhase(p);
        case LfoWave::Triangle: return 1.0f - 4.0f * std::abs(p - 0.5f);
        case LfoWave::Saw: return 2.0f * p - 1.0f;
        case LfoWave::Square: return p < 0.5f ? 1.0f : -1.0f;
        case LfoWave::SampleAndHold: return held_;
        }
        return 0.0f;
    }

    void advance(double cycles) {
        phase_ += cycles;
        if (phase_ >= 1.0) {
            phase_ -= static_cast<double>(static_cast<std::int64_t>(phase_));
            held_ = nextRandom();
        }
    }

private:
    // A private generator per instance: instances never share state, and renders repeat exactly.
    float nextRandom() {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return static_cast<float>(seed_ >> 8) / 8388608.0f - 1.0f;
    }

    double phase_ = 0.0;
    float held_ = 0.0f;
    std::uint32_t seed_ = 0x2545F491u;
};

}  // namespace tarvessa
