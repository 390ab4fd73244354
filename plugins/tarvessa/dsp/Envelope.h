#pragma once
// ADSR envelope: a straight attack, then exponential decay and release. The release aims a little
// below zero so that it reaches silence in its set time and the voice can end exactly there,
// instead of creeping towards zero for ever (and into denormal numbers).

#include <algorithm>
#include <cmath>

namespace tarvessa {

// Per-sample rates, worked out once per block from the parameters and shared by every voice.
struct EnvelopeRates {
    float attackStep = 1.0f;
    float decayCoefficient = 0.0f;
    float sustain = 1.0f;
    float releaseCoefficient = 0.0f;

    static EnvelopeRates make(float attackSeconds, float decaySeconds, float sustainLevel, float releaseSeconds,
                              float sampleRate) {
        EnvelopeRates rates;
        rates.attackStep = 1.0f / std::max(1.0f, attackSeconds * sampleRate);
        rates.decayCoefficient = coefficient(decaySeconds, sampleRate);
        rates.sustain = sustainLevel;
        rates.releaseCoefficient = coefficient(releaseSeconds, sampleRate);
        return rates;
    }

    // Falls by 60 dB (ln 1000) over the given time.
    static float coefficient(float seconds, float sampleRate) {
        return std::exp(-6.90775528f / std::max(1.0f, seconds * sampleRate));
    }
};

class Envelope {
public:
    enum class Stage { Idle, Attack, Decay, Release };

    // Starts from the present level, so retriggering a sounding voice does not jump.
    void gateOn() { stage_ = Stage::Attack; }
    void gateOff() {
        if (stage_ != Stage::Idle) stage_ = Stage::Release;
    }
    void reset() {
        stage_ = Stage::Idle;
        level_ = 0.0f;
    }

    Stage stage() const { return stage_; }
    float level() const { return level_; }
    bool active() const { return stage_ != Stage::Idle; }

    float next(const EnvelopeRates& rates) {
        switch (stage_) {
        case Stage::Idle: break;
        case Stage::Attack:
            level_ += rates.attackStep;
            if (level_ >= 1.0f) {
                level_ = 1.0f;
                stage_ = Stage::Decay;
            }
            break;
        case Stage::Decay:
            // Follows the sustain level in either direction when it is turned while held.
            level_ = rates.sustain + (level_ - rates.sustain) * rates.decayCoefficient;
            if (std::abs(level_ - rates.sustain) < 1e-6f) level_ = rates.sustain;
            break;
        case Stage::Release:
            level_ = -kUndershoot + (level_ + kUndershoot) * rates.releaseCoefficient;
            if (level_ <= 0.0f) reset();
            break;
        }
        return level_;
    }

private:
    static constexpr float kUndershoot = 1e-3f;
    Stage stage_ = Stage::Idle;
    float level_ = 0.0f;
};

}  // namespace tarvessa
