/*
 * Turns MIDI messages and parameter values into limited mono samples. setParameters converts the
 * values that voices need into VoiceSettings, and midi changes the voices or the stored bend,
 * modulation wheel and pedal. The render call cuts its block into periods of at most
 * Voice::kMaxFrames samples; for each one renderPeriod reads the smoothed cutoff, LFO, bend and
 * wheel into a ControlFrame, lets the voices add themselves to a buffer, then applies volume and
 * the limiter. Cutoff, volume, LFO and bend range are read from values_ per period and so are
 * absent from the settings.
 */
#include "plugins/tarvessa/dsp/Synth.h"

#include "plugins/tarvessa/dsp/SoftLimiter.h"

#include <algorithm>
#include <cmath>

namespace tarvessa {
namespace {

// Length of the linear fade for stolen and silenced voices: at 44100 Hz it spans 88.2 samples, so
// the gain passes zero on the 89th.
constexpr float kFadeSeconds = 0.002f;
// A time constant, not a total time: after 10 ms a glide has covered about 63% of the distance.
constexpr float kSmoothingSeconds = 0.01f;

}  // namespace

// Fills settings_ from the defaults, so the engine can render before any parameters or sample rate
// have been handed over.
Synth::Synth() { setParameters(defaultParameters()); }

void Synth::setSampleRate(float sampleRate) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too; the
    // old rate then stays.
    if (!(sampleRate >= 8000.0f && sampleRate <= 384000.0f)) return;
    sampleRate_ = sampleRate;
    // The fade step and envelope rates are per-sample amounts, so they must be derived again for
    // the new rate.
    setParameters(values_);
}

void Synth::setTempo(double beatsPerMinute) {
    if (beatsPerMinute > 0.0 && beatsPerMinute <= 999.0) tempo_ = beatsPerMinute;
}

void Synth::setParameters(const ParameterArray& values) {
    values_ = values;
    VoiceSettings& s = settings_;
    s.sampleRate = sampleRate_;
    s.fadeStep = 1.0f / (kFadeSeconds * sampleRate_);
    s.wave1 = oscillatorWave(values[kOsc1Wave]);
    s.wave2 = oscillatorWave(values[kOsc2Wave]);
    s.width1 = pulseWidth(values[kOsc1Width]);
    s.width2 = pulseWidth(values[kOsc2Width]);
    s.osc2Semitones = static_cast<float>(osc2Semitones(values[kOsc2Semitones]));
    s.detuneSemitones = detuneCents(values[kDetune]) / 100.0f;
    // Equal-power crossfade: the level stays even across the mix.
    const float mix = std::clamp(values[kOscMix], 0.0f, 1.0f);
    // With the mix at 0.5 both gains are about 0.707, and their squares add up to 1 at every
    // setting.
    s.gain1 = std::cos(mix * 1.57079633f);
    s.gain2 = std::sin(mix * 1.57079633f);
    s.damping = resonanceDamping(values[kResonance]);
    s.filterEnvOctaves = filterEnvOctaves(values[kFilterEnvAmount]);
    s.keyTrack = std::clamp(values[kKeyTrack], 0.0f, 1.0f);
    s.velocitySensitivity = std::clamp(values[kVelocitySensitivity], 0.0f, 1.0f);
    s.filterEnvelope = EnvelopeRates::make(attackSeconds(values[kFilterAttack]), decaySeconds(values[kFilterDecay]),
                                           std::clamp(values[kFilterSustain], 0.0f, 1.0f),
                                           releaseSeconds(values[kFilterRelease]), sampleRate_);
    s.ampEnvelope = EnvelopeRates::make(attackSeconds(values[kAmpAttack]), decaySeconds(values[kAmpDecay]),
                                        std::clamp(values[kAmpSustain], 0.0f, 1.0f),
                                        releaseSeconds(values[kAmpRelease]), sampleRate_);
}

void Synth::resetControllers() {
    bend_ = 0.0f;
    modWheel_ = 0.0f;
    // The notes must be let go here: once the flag is false, a later pedal-up message is no longer
    // a change and would not release them.
    if (sustainPedal_) voices_.sustainPedalUp();
    sustainPedal_ = false;
}

void Synth::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    const int note = data1 & 0x7F;
    const int value = data2 & 0x7F;
    // The low four bits hold the channel, which is dropped.
    switch (status & 0xF0) {
    case 0x90:
        // A note-on with velocity 0 is a note-off by MIDI convention, so it falls through to that
        // case.
        if (value > 0) {
            voices_.noteOn(note, static_cast<float>(value) / 127.0f);
            break;
        }
        [[fallthrough]];
    case 0x80: voices_.noteOff(note, sustainPedal_); break;
    case 0xB0:
        switch (data1) {
        case 1: modWheel_ = static_cast<float>(value) / 127.0f; break;
        case 64: {
            const bool down = value >= 64;
            // Acts on the change from down to up only; repeated values on one side of 64 release
            // nothing.
            if (sustainPedal_ && !down) voices_.sustainPedalUp();
            sustainPedal_ = down;
            break;
        }
        case 120: voices_.fadeOutAll(); break;
        case 121: resetControllers(); break;
        case 123:
        case 124:
        case 125:
        case 126:
        case 127:
            // All Notes Off (and the mode changes, which imply it) silences pedalled notes too:
            // it is what a panic button sends.
            voices_.releaseAll();
            break;
        default: break;
        }
        break;
    case 0xE0: {
        // Joins two 7-bit halves, high half in data2. Bytes 0 and 64 give 8192 - 8192 = 0, the
        // centre. The range -8192 to 8191 is lopsided, hence the two divisors below, which make
        // both ends reach exactly -1 and 1.
        const int bend = ((data2 & 0x7F) << 7 | (data1 & 0x7F)) - 8192;
        bend_ = static_cast<float>(bend) / (bend < 0 ? 8192.0f : 8191.0f);
        break;
    }
    default: break;
    }
}

void Synth::allSoundOff() { voices_.fadeOutAll(); }

std::array<std::uint64_t, 2> Synth::heldNotes() const {
    std::array<std::uint64_t, 2> notes{};
    for (const Voice& voice : voices_.voices()) {
        // A note held by the pedal keeps its gate open, so it counts here, while a released or
        // fading-out voice does not.
        if (!voice.active() || !voice.gate()) continue;
        const int note = voice.note();
        // Note 69 sets bit 5 of the second word. A stolen voice reports the note that waits to
        // start, not the one fading away.
        if (note >= 0 && note < 128) notes[static_cast<std::size_t>(note / 64)] |= std::uint64_t{1} << (note % 64);
    }
    return notes;
}

void Synth::render(float* out, int n) {
    while (n > 0) {
        const int period = std::min(n, Voice::kMaxFrames);
        renderPeriod(out, period);
        out += period;
        n -= period;
    }
}

void Synth::renderPeriod(float* out, int n) {
    // Smoothing works on octaves rather than hertz, so a sweep moves by equal ratios and sounds
    // even over the whole range.
    const float targetOctaves = std::log2(cutoffHz(values_[kCutoff]));
    const float targetVolume = volumeGain(values_[kVolume]);
    // The first period takes the targets at once; otherwise the sound would glide up from zero
    // volume.
    if (!smoothingPrimed_) {
        cutoffOctaves_ = targetOctaves;
        volume_ = targetVolume;
        smoothingPrimed_ = true;
    }
    // Scaled by the period's length, so a short last period moves less and the glide's speed does
    // not depend on the host's block size. For 16 samples at 44100 Hz the share is 1 - exp(-16 /
    // 441), about 0.036.
    const float smoothing = 1.0f - std::exp(-static_cast<float>(n) / (kSmoothingSeconds * sampleRate_));
    cutoffOctaves_ += (targetOctaves - cutoffOctaves_) * smoothing;

    const LfoWave wave = lfoWave(values_[kLfoWave]);
    // Read before the LFO advances, so this period uses the phase at its own start.
    const float lfo = lfo_.value(wave);
    const float vibrato =
        lfoPitchSemitones(values_[kLfoPitch]) + modWheel_ * modWheelVibratoSemitones(values_[kModWheelVibrato]);
    ControlFrame control;
    control.pitchSemitones = bend_ * static_cast<float>(bendRangeSemitones(values_[kBendRange])) + lfo * vibrato;
    control.filterOctaves = lfo * lfoFilterOctaves(values_[kLfoFilter]);
    control.cutoffHz = std::exp2(cutoffOctaves_);

    // Synced, the rate is beats per second over beats per cycle: 120 BPM with a two-beat cycle
    // gives 1 Hz.
    const double cyclesPerSecond = lfoSynced(values_[kLfoSync]) ? tempo_ / 60.0 / lfoSyncedBeats(values_[kLfoRate])
                                                                : static_cast<double>(lfoFreeHz(values_[kLfoRate]));
    lfo_.advance(cyclesPerSecond * n / static_cast<double>(sampleRate_));

    // Voices add to this buffer, so it has to start at zero.
    float mixed[Voice::kMaxFrames] = {};
    voices_.render(mixed, n, settings_, control);

    // The volume glides linearly across the period, so turning it never steps.
    const float volumeStep = (volume_ + (targetVolume - volume_) * smoothing - volume_) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        volume_ += volumeStep;
        // The limiter comes after the volume, so that no volume setting can push the output past
        // full scale.
        out[i] = softLimit(mixed[i] * volume_);
    }
}

}  // namespace tarvessa
