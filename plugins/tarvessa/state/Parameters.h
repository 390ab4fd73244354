#pragma once
// The instrument's parameters: what each is called, what its normalised value [0, 1] means, and
// how it reads on screen. The sound engine and the editor both go through these mappings, so
// what a knob shows is what the voices play.

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvessa {

enum ParameterId : int {
    kOsc1Wave,
    kOsc1Width,
    kOsc2Wave,
    kOsc2Width,
    kOsc2Semitones,
    kDetune,
    kOscMix,
    kCutoff,
    kResonance,
    kFilterEnvAmount,
    kKeyTrack,
    kFilterAttack,
    kFilterDecay,
    kFilterSustain,
    kFilterRelease,
    kAmpAttack,
    kAmpDecay,
    kAmpSustain,
    kAmpRelease,
    kLfoRate,
    kLfoSync,
    kLfoWave,
    kLfoPitch,
    kLfoFilter,
    kVelocitySensitivity,
    kBendRange,
    kModWheelVibrato,
    kVolume,
    kParameterCount
};

using ParameterArray = std::array<float, kParameterCount>;

struct ParameterInfo {
    std::string_view name;  // at most 8 characters, the convention hosts size their buffers for
    float defaultValue;
    int steps;  // 0 for a continuous parameter, else the number of distinct settings
};

const ParameterInfo& parameterInfo(int id);
ParameterArray defaultParameters();

// A stepped parameter's setting from its normalised value, and back.
int stepIndex(int id, float value);
float stepValue(int id, int index);

// Text the host and the editor show: at most 8 characters each, without the terminator.
constexpr std::size_t kParameterTextMax = 8;
struct ParameterText {
    char text[kParameterTextMax + 1];
};
// The rate's text depends on whether the LFO follows the tempo, hence the whole set of values.
ParameterText parameterDisplay(int id, const ParameterArray& values);
ParameterText parameterLabel(int id, const ParameterArray& values);

// What the values mean to the sound engine.
enum class OscillatorWave { Saw, Pulse, Sine, Triangle };
enum class LfoWave { Sine, Triangle, Saw, Square, SampleAndHold };

OscillatorWave oscillatorWave(float value);
LfoWave lfoWave(float value);
float pulseWidth(float value);        // 0.05 .. 0.95
int osc2Semitones(float value);       // -24 .. +24
float detuneCents(float value);       // 0 .. 50, spread between the oscillators
float cutoffHz(float value);          // 20 Hz .. 20 kHz, exponential
float resonanceDamping(float value);  // filter damping k: 2 (none) .. 0.03 (near oscillation)
float filterEnvOctaves(float value);  // -5 .. +5
float attackSeconds(float value);     // 2 ms .. 10 s
float decaySeconds(float value);      // 5 ms .. 10 s
float releaseSeconds(float value);    // 5 ms .. 10 s
bool lfoSynced(float value);
float lfoFreeHz(float value);                 // 0.05 .. 20 Hz
double lfoSyncedBeats(float value);           // length of one cycle in beats, 1/32 .. 2 bars
float lfoPitchSemitones(float value);         // 0 .. 12
float lfoFilterOctaves(float value);          // 0 .. 4
int bendRangeSemitones(float value);          // 0 .. 24
float modWheelVibratoSemitones(float value);  // 0 .. 2
float volumeGain(float value);                // 0 .. 2 (+6 dB)

}  // namespace tarvessa
