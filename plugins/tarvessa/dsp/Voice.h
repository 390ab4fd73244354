#pragma once
// One sounding note: two oscillators into the resonant low-pass, shaped by the filter and amplifier
// envelopes. A voice taken for another note first fades out over a couple of milliseconds, and
// one that is told to be quiet at once (All Sound Off) fades the same way, so nothing clicks.

#include "plugins/tarvessa/dsp/Envelope.h"
#include "plugins/tarvessa/dsp/Filter.h"
#include "plugins/tarvessa/dsp/Oscillator.h"

#include <cstdint>

namespace tarvessa {

// What the parameters mean for every voice during one block.
struct VoiceSettings {
    OscillatorWave wave1 = OscillatorWave::Saw;
    OscillatorWave wave2 = OscillatorWave::Saw;
    float width1 = 0.5f;
    float width2 = 0.5f;
    float osc2Semitones = 0.0f;
    float detuneSemitones = 0.0f;
    float gain1 = 0.5f;
    float gain2 = 0.5f;
    float damping = 2.0f;
    float filterEnvOctaves = 0.0f;
    float keyTrack = 0.0f;
    float velocitySensitivity = 0.0f;
    EnvelopeRates filterEnvelope;
    EnvelopeRates ampEnvelope;
    float sampleRate = 44100.0f;
    float fadeStep = 1.0f / 88.0f;  // per sample, for steals and All Sound Off
};

// What changes every control period: bend, vibrato, filter movement, the smoothed cutoff.
struct ControlFrame {
    float pitchSemitones = 0.0f;
    float filterOctaves = 0.0f;
    float cutoffHz = 1000.0f;
};

class Voice {
public:
    static constexpr int kMaxFrames = 16;
    // Headroom for a chord: a single full note peaks near 0.3.
    static constexpr float kVoiceGain = 0.3f;

    bool active() const { return ampEnvelope_.active() || fading_; }
    int note() const { return pendingNote_ >= 0 ? pendingNote_ : note_; }
    bool gate() const { return gate_; }
    bool sustained() const { return sustained_; }
    void setSustained(bool sustained) { sustained_ = sustained; }
    bool releasing() const { return !gate_ && !sustained_; }
    std::uint64_t order() const { return order_; }
    float level() const { return ampEnvelope_.level(); }

    // A new note in a silent voice.
    void start(int note, float velocity, std::uint64_t order);
    // The same key again while its voice still sounds: continues from the present level.
    void retrigger(float velocity, std::uint64_t order);
    // Another note in a sounding voice: fades the old one, then starts the new one.
    void steal(int note, float velocity, std::uint64_t order);
    void release();
    void fadeOut();

    // Adds n (at most kMaxFrames) samples into out.
    void render(float* out, int n, const VoiceSettings& settings, const ControlFrame& control);

private:
    void begin(int note, float velocity);
    void finishFade();

    Oscillator osc1_;
    Oscillator osc2_;
    LowPassFilter filter_;
    Envelope ampEnvelope_;
    Envelope filterEnvelope_;
    int note_ = -1;
    float velocity_ = 0.0f;
    bool gate_ = false;
    bool sustained_ = false;
    std::uint64_t order_ = 0;

    bool fading_ = false;
    float fadeGain_ = 1.0f;
    int pendingNote_ = -1;
    float pendingVelocity_ = 0.0f;
};

}  // namespace tarvessa
