/*
 * Maps normalised parameter values to engine units and to short texts. kTable gives each id its
 * name, default and step count; stepIndex and stepValue convert between a stepped value and its
 * setting, and the unit functions build on stepIndex, clamp01 and exponential. parameterDisplay
 * formats the results of those same functions, and parameterLabel supplies the unit, so a changed
 * range shows up in sound and text together. The code keeps no mutable state, and the order of
 * calls does not matter.
 */
#include "plugins/tarvessa/state/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tarvessa {
namespace {

// Rows are found by ParameterId, so their order must be that of the enum; two swapped rows would
// still compile. Defaults are normalised too: 1/3 with 4 steps is setting 1, Pulse, and 2/24 with
// 25 steps is a bend range of 2 semitones.
constexpr std::array<ParameterInfo, kParameterCount> kTable{{
    {"O1 Wave", 0.0f, 4},        {"O1 Width", 0.5f, 0},
    {"O2 Wave", 1.0f / 3.0f, 4}, {"O2 Width", 0.5f, 0},
    {"O2 Semi", 0.5f, 49},       {"Detune", 0.2f, 0},
    {"Osc Mix", 0.5f, 0},        {"Cutoff", 0.7f, 0},
    {"Reso", 0.25f, 0},          {"Env Amt", 0.65f, 0},
    {"Key Trk", 0.5f, 0},        {"F Attack", 0.05f, 0},
    {"F Decay", 0.45f, 0},       {"F Sust", 0.4f, 0},
    {"F Rel", 0.4f, 0},          {"A Attack", 0.05f, 0},
    {"A Decay", 0.45f, 0},       {"A Sust", 0.75f, 0},
    {"A Rel", 0.4f, 0},          {"LFO Rate", 0.5f, 0},
    {"LFO Sync", 0.0f, 2},       {"LFO Wave", 0.0f, 5},
    {"Vibrato", 0.0f, 0},        {"LFO Filt", 0.0f, 0},
    {"Vel Sens", 0.7f, 0},       {"Bend Rng", 2.0f / 24.0f, 25},
    {"Mod Vib", 0.5f, 0},        {"Volume", 0.6f, 0},
}};

struct SyncedDivision {
    double beats;
    const char* text;
};
// Runs from the longest cycle to the shortest, counted in quarter-note beats. The position in this
// list is what a stored rate value selects, so inserting or moving a row changes the tempo of
// saved programs.
constexpr std::array<SyncedDivision, 14> kDivisions{{
    {8.0, "2/1"},
    {4.0, "1/1"},
    {3.0, "1/2."},
    {2.0, "1/2"},
    {4.0 / 3.0, "1/2T"},
    {1.5, "1/4."},
    {1.0, "1/4"},
    {2.0 / 3.0, "1/4T"},
    {0.75, "1/8."},
    {0.5, "1/8"},
    {1.0 / 3.0, "1/8T"},
    {0.25, "1/16"},
    {1.0 / 6.0, "1/16T"},
    {0.125, "1/32"},
}};

// Both name lists are indexed by the enum's number and must follow the order of OscillatorWave and
// LfoWave.
constexpr std::array<const char*, 4> kOscillatorWaveNames{"Saw", "Pulse", "Sine", "Triangle"};
constexpr std::array<const char*, 5> kLfoWaveNames{"Sine", "Triangle", "Saw", "Square", "S&H"};

// Anything not finite becomes 0, so positive infinity gives the minimum and not the maximum.
float clamp01(float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }

// Equal steps of the value multiply the result by equal ratios; low must be above zero. For the
// cutoff, 0.5 gives 20 * sqrt(1000), about 632 Hz.
float exponential(float value, float low, float high) { return low * std::pow(high / low, clamp01(value)); }

std::size_t divisionIndex(float value) {
    // Cuts the range into 14 equal parts: 0.5 * 14 = 7 selects "1/4T". A value of exactly 1 would
    // give 14, one past the end, hence the cap at 13.
    return std::min(kDivisions.size() - 1, static_cast<std::size_t>(clamp01(value) * kDivisions.size()));
}

// The attribute lets the compiler check the arguments against the format, which a variadic
// function otherwise loses.
ParameterText makeText(const char* format, ...) __attribute__((format(printf, 1, 2)));
ParameterText makeText(const char* format, ...) {
    char wide[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(wide, sizeof wide, format, args);
    va_end(args);
    ParameterText result{};
    // Text beyond 8 characters is cut off without notice, so a new format has to fit its longest
    // value.
    const std::size_t length = std::min(::strnlen(wide, sizeof wide), kParameterTextMax);
    std::memcpy(result.text, wide, length);
    result.text[length] = '\0';
    return result;
}

// Switches to milliseconds below one second and leaves the unit out; parameterLabel must use the
// same limit, or number and unit would disagree.
ParameterText seconds(float value) {
    if (value < 1.0f) return makeText("%.0f", static_cast<double>(value) * 1000.0);
    return makeText("%.2f", static_cast<double>(value));
}

}  // namespace

const ParameterInfo& parameterInfo(int id) {
    // An id outside the table gets the nearest end's entry instead of reading past the array.
    return kTable[static_cast<std::size_t>(std::clamp(id, 0, kParameterCount - 1))];
}

ParameterArray defaultParameters() {
    ParameterArray values{};
    for (int id = 0; id < kParameterCount; ++id)
        values[static_cast<std::size_t>(id)] = kTable[static_cast<std::size_t>(id)].defaultValue;
    return values;
}

int stepIndex(int id, float value) {
    const int steps = parameterInfo(id).steps;
    if (steps < 2) return 0;
    // Rounds to the nearest setting, so small float errors in a stored value do no harm: 0.0833 *
    // 24 is about 2. Continuous parameters have no settings and return 0 above.
    return std::clamp(static_cast<int>(std::lround(clamp01(value) * static_cast<float>(steps - 1))), 0, steps - 1);
}

float stepValue(int id, int index) {
    const int steps = parameterInfo(id).steps;
    if (steps < 2) return 0.0f;
    // Dividing by steps - 1 puts the last setting at exactly 1. Setting 12 of 49 becomes 12 / 48 =
    // 0.25, which stepIndex turns back into 12.
    return static_cast<float>(std::clamp(index, 0, steps - 1)) / static_cast<float>(steps - 1);
}

OscillatorWave oscillatorWave(float value) { return static_cast<OscillatorWave>(stepIndex(kOsc1Wave, value)); }
LfoWave lfoWave(float value) { return static_cast<LfoWave>(stepIndex(kLfoWave, value)); }
float pulseWidth(float value) { return 0.05f + 0.9f * clamp01(value); }
int osc2Semitones(float value) { return stepIndex(kOsc2Semitones, value) - 24; }
float detuneCents(float value) { return 50.0f * clamp01(value); }
float cutoffHz(float value) { return exponential(value, 20.0f, 20000.0f); }
// Falls as the value rises, and ends at 0.03 so that the damping stays above zero.
float resonanceDamping(float value) { return 2.0f - 1.97f * clamp01(value); }
float filterEnvOctaves(float value) { return 10.0f * clamp01(value) - 5.0f; }
float attackSeconds(float value) { return exponential(value, 0.002f, 10.0f); }
float decaySeconds(float value) { return exponential(value, 0.005f, 10.0f); }
float releaseSeconds(float value) { return exponential(value, 0.005f, 10.0f); }
// With two settings the rounding changes over at 0.5, which already counts as synced.
bool lfoSynced(float value) { return stepIndex(kLfoSync, value) == 1; }
float lfoFreeHz(float value) { return exponential(value, 0.05f, 20.0f); }
double lfoSyncedBeats(float value) { return kDivisions[divisionIndex(value)].beats; }
// Squaring gives finer control at the low end: 0.05 yields 0.03 semitones, not 0.6.
float lfoPitchSemitones(float value) { return 12.0f * clamp01(value) * clamp01(value); }
float lfoFilterOctaves(float value) { return 4.0f * clamp01(value); }
int bendRangeSemitones(float value) { return stepIndex(kBendRange, value); }
float modWheelVibratoSemitones(float value) { return 2.0f * clamp01(value); }
// Squared as well: the default 0.6 gives 0.72, shown as -2.9 dB, and unity gain lies near 0.707.
float volumeGain(float value) { return 2.0f * clamp01(value) * clamp01(value); }

ParameterText parameterDisplay(int id, const ParameterArray& values) {
    // Only the lookup is clamped; the switch sees the id as given, so an unknown id ends in the
    // default percentage.
    const float value = values[static_cast<std::size_t>(std::clamp(id, 0, kParameterCount - 1))];
    switch (id) {
    case kOsc1Wave:
    case kOsc2Wave: return makeText("%s", kOscillatorWaveNames[static_cast<std::size_t>(oscillatorWave(value))]);
    case kOsc1Width:
    case kOsc2Width: return makeText("%.0f", static_cast<double>(pulseWidth(value)) * 100.0);
    case kOsc2Semitones: return makeText("%+d", osc2Semitones(value));
    case kDetune: return makeText("%.1f", static_cast<double>(detuneCents(value)));
    case kCutoff: return makeText("%.0f", static_cast<double>(cutoffHz(value)));
    case kFilterEnvAmount: return makeText("%+.1f", static_cast<double>(filterEnvOctaves(value)));
    case kFilterAttack:
    case kAmpAttack: return seconds(attackSeconds(value));
    case kFilterDecay:
    case kAmpDecay: return seconds(decaySeconds(value));
    case kFilterRelease:
    case kAmpRelease: return seconds(releaseSeconds(value));
    case kLfoRate:
        if (lfoSynced(values[kLfoSync])) return makeText("%s", kDivisions[divisionIndex(value)].text);
        return makeText("%.2f", static_cast<double>(lfoFreeHz(value)));
    case kLfoSync: return makeText("%s", lfoSynced(value) ? "Tempo" : "Free");
    case kLfoWave: return makeText("%s", kLfoWaveNames[static_cast<std::size_t>(lfoWave(value))]);
    case kLfoPitch: return makeText("%.2f", static_cast<double>(lfoPitchSemitones(value)));
    case kLfoFilter: return makeText("%.2f", static_cast<double>(lfoFilterOctaves(value)));
    case kBendRange: return makeText("%d", bendRangeSemitones(value));
    case kModWheelVibrato: return makeText("%.2f", static_cast<double>(modWheelVibratoSemitones(value)));
    case kVolume: {
        const float gain = volumeGain(value);
        // The logarithm of zero has no finite value, so gains below -100 dB are shown as silence.
        if (gain < 1e-5f) return makeText("-inf");
        return makeText("%+.1f", 20.0 * std::log10(static_cast<double>(gain)));
    }
    default: return makeText("%.0f", static_cast<double>(clamp01(value)) * 100.0);
    }
}

ParameterText parameterLabel(int id, const ParameterArray& values) {
    switch (id) {
    case kOsc1Width:
    case kOsc2Width:
    case kOscMix:
    case kResonance:
    case kKeyTrack:
    case kFilterSustain:
    case kAmpSustain:
    case kVelocitySensitivity: return makeText("%%");
    case kOsc2Semitones:
    case kLfoPitch:
    case kBendRange:
    case kModWheelVibrato: return makeText("semi");
    case kDetune: return makeText("cent");
    case kCutoff: return makeText("Hz");
    case kFilterEnvAmount:
    case kLfoFilter: return makeText("oct");
    case kFilterAttack:
    case kFilterDecay:
    case kFilterRelease:
    case kAmpAttack:
    case kAmpDecay:
    case kAmpRelease: {
        const float value = values[static_cast<std::size_t>(id)];
        // Converts with the same function as parameterDisplay, since the three time ranges differ
        // and the unit depends on the converted time.
        const float secondsValue = id == kFilterAttack || id == kAmpAttack ? attackSeconds(value)
                                   : id == kFilterDecay || id == kAmpDecay ? decaySeconds(value)
                                                                           : releaseSeconds(value);
        return makeText("%s", secondsValue < 1.0f ? "ms" : "s");
    }
    case kLfoRate: return makeText("%s", lfoSynced(values[kLfoSync]) ? "note" : "Hz");
    case kVolume: return makeText("dB");
    default: return makeText("%s", "");
    }
}

}  // namespace tarvessa
