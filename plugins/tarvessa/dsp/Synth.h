#pragma once
// The sound engine of one instance: MIDI in, parameters in, mono samples out. Everything here runs
// on the audio thread, allocates nothing and holds no lock; the plug-in hands it parameter
// values and events it has already taken over from other threads.

#include "plugins/tarvessa/dsp/Lfo.h"
#include "plugins/tarvessa/dsp/VoiceAllocator.h"
#include "plugins/tarvessa/state/Parameters.h"

#include <array>
#include <cstdint>

namespace tarvessa {

class Synth {
public:
    Synth();

    void setSampleRate(float sampleRate);
    float sampleRate() const { return sampleRate_; }
    // Takes effect from the next sample; cutoff and volume glide to their new settings.
    void setParameters(const ParameterArray& values);
    // Beats per minute, for an LFO that follows the tempo.
    void setTempo(double beatsPerMinute);

    // A short MIDI message (status byte and two data bytes); messages on every channel are played.
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void allSoundOff();

    // Replaces n samples of out with the engine's output, always within [-1, 1].
    void render(float* out, int n);

    int activeVoices() const { return voices_.activeVoices(); }
    // Notes that sound with their key (or the pedal) held, as a 128-bit set.
    std::array<std::uint64_t, 2> heldNotes() const;

private:
    void renderPeriod(float* out, int n);
    void resetControllers();

    VoiceAllocator voices_;
    Lfo lfo_;
    VoiceSettings settings_;
    ParameterArray values_{};
    float sampleRate_ = 44100.0f;
    double tempo_ = 120.0;

    float bend_ = 0.0f;      // -1 .. 1
    float modWheel_ = 0.0f;  // 0 .. 1
    bool sustainPedal_ = false;

    float cutoffOctaves_ = 0.0f;  // smoothed log2 of the cutoff
    float volume_ = 0.0f;         // smoothed gain
    bool smoothingPrimed_ = false;
};

}  // namespace tarvessa
