/*
 * Plays one note at a time and hides the change to another behind a short fade. start and
 * retrigger act at once, but steal only stores the new note as pending and sets fading_; render
 * then counts fadeGain_ down and calls finishFade, which begins the pending note or leaves the
 * voice silent. The gate and sustain flags describe the newest note, even while the old one is
 * still heard.
 */
#include "plugins/tarvessa/dsp/Voice.h"

#include <cmath>

namespace tarvessa {

void Voice::start(int note, float velocity, std::uint64_t order) {
    order_ = order;
    pendingNote_ = -1;
    fading_ = false;
    begin(note, velocity);
}

// Shared by a direct start and the end of a fade. Clearing phases, filter and envelopes is free of
// clicks only because the voice is silent at both moments. order_ is left alone, since the caller
// has set it already.
void Voice::begin(int note, float velocity) {
    note_ = note;
    velocity_ = velocity;
    gate_ = true;
    sustained_ = false;
    fadeGain_ = 1.0f;
    osc1_.reset();
    osc2_.reset();
    filter_.reset();
    ampEnvelope_.reset();
    filterEnvelope_.reset();
    ampEnvelope_.gateOn();
    filterEnvelope_.gateOn();
}

void Voice::retrigger(float velocity, std::uint64_t order) {
    order_ = order;
    if (fading_) {
        // Cutting a fade short would click: let it finish and start the note afresh.
        if (pendingNote_ < 0) pendingNote_ = note_;
        pendingVelocity_ = velocity;
        gate_ = true;
        sustained_ = false;
        return;
    }
    // Oscillators and filter run on untouched; only the envelopes go back to their attack, from
    // where they are.
    velocity_ = velocity;
    gate_ = true;
    sustained_ = false;
    ampEnvelope_.gateOn();
    filterEnvelope_.gateOn();
}

// From here on note() answers with the new note, so a note-off for it finds this voice before it
// has started. Stealing a voice that is already fading just replaces the waiting note and lets the
// fade run on.
void Voice::steal(int note, float velocity, std::uint64_t order) {
    order_ = order;
    pendingNote_ = note;
    pendingVelocity_ = velocity;
    gate_ = true;
    sustained_ = false;
    // An idle voice is never rendered, so a fade would not advance; the note starts directly
    // instead.
    if (!active()) {
        start(note, velocity, order);
        return;
    }
    fading_ = true;
}

void Voice::release() {
    gate_ = false;
    sustained_ = false;
    if (fading_ && pendingNote_ >= 0) {
        // Released before it could start: the fade simply ends in silence.
        pendingNote_ = -1;
        return;
    }
    ampEnvelope_.gateOff();
    filterEnvelope_.gateOff();
}

// Also drops a waiting note, so nothing starts once the fade is over.
void Voice::fadeOut() {
    if (!active()) return;
    pendingNote_ = -1;
    gate_ = false;
    sustained_ = false;
    fading_ = true;
}

void Voice::finishFade() {
    fading_ = false;
    if (pendingNote_ >= 0) {
        const int note = pendingNote_;
        pendingNote_ = -1;
        begin(note, pendingVelocity_);
        return;
    }
    // With fading_ cleared, resetting the amplifier envelope is what makes active() false and
    // frees the voice.
    ampEnvelope_.reset();
    filterEnvelope_.reset();
    filter_.reset();
    gate_ = false;
    fadeGain_ = 1.0f;
}

void Voice::render(float* out, int n, const VoiceSettings& settings, const ControlFrame& control) {
    if (!active()) return;

    float buffer[kMaxFrames] = {};
    // Semitones from A at 440 Hz: note 81 gives 12, which doubles the frequency to 880 Hz.
    const float pitch = static_cast<float>(note_ - 69) + control.pitchSemitones;
    // Detune is split both ways, oscillator 1 down and oscillator 2 up, so the pair stays centred
    // on the note.
    const float halfDetune = 0.5f * settings.detuneSemitones;
    const float increment1 = 440.0f * std::exp2((pitch - halfDetune) / 12.0f) / settings.sampleRate;
    const float increment2 =
        440.0f * std::exp2((pitch + settings.osc2Semitones + halfDetune) / 12.0f) / settings.sampleRate;
    osc1_.render(buffer, n, settings.wave1, increment1, settings.width1, settings.gain1);
    osc2_.render(buffer, n, settings.wave2, increment2, settings.width2, settings.gain2);

    // The envelope level is the one left by the previous period, as it advances only in the loop
    // below. With full key tracking, note 72 opens the filter by one octave over note 60.
    const float octaves = settings.filterEnvOctaves * filterEnvelope_.level() + control.filterOctaves +
                          settings.keyTrack * static_cast<float>(note_ - 60) / 12.0f;
    filter_.setup(control.cutoffHz * std::exp2(octaves), settings.damping, settings.sampleRate);
    filter_.process(buffer, n);

    // Sensitivity 0.5 at velocity 0.5 gives 1 - 0.5 + 0.25 = 0.75 of the full voice gain;
    // sensitivity 0 ignores velocity.
    const float velocityGain =
        kVoiceGain * (1.0f - settings.velocitySensitivity + settings.velocitySensitivity * velocity_);
    for (int i = 0; i < n; ++i) {
        // The result is not needed here, but the rates are per sample, so the envelope must take
        // one step for each.
        filterEnvelope_.next(settings.filterEnvelope);
        float gain = ampEnvelope_.next(settings.ampEnvelope) * velocityGain;
        // The fade counts by itself, apart from the amplifier envelope, so a waiting note still
        // starts if the old one's release reaches silence first.
        if (fading_) {
            fadeGain_ -= settings.fadeStep;
            if (fadeGain_ <= 0.0f) {
                // The rest of this period starts the waiting note, if any, on the next one.
                finishFade();
                return;
            }
            gain *= fadeGain_;
        }
        out[i] += buffer[i] * gain;
    }
    if (!ampEnvelope_.active()) filter_.reset();
}

}  // namespace tarvessa
