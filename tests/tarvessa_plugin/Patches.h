#pragma once
// Parameter settings the tests play with, set through the plug-in's own setParameter.

#include "plugins/tarvessa/state/Parameters.h"
#include "tests/tarvessa_plugin/PluginHost.h"

namespace tarvessatest {

using namespace tarvessa;

// One pure sine at the played pitch: no filter, no modulation, full sustain, shortest release.
inline void setPlainSine(PluginHost& host) {
    host.setParameter(kOsc1Wave, stepValue(kOsc1Wave, static_cast<int>(OscillatorWave::Sine)));
    host.setParameter(kOscMix, 0.0f);
    host.setParameter(kDetune, 0.0f);
    host.setParameter(kCutoff, 1.0f);
    host.setParameter(kResonance, 0.0f);
    host.setParameter(kFilterEnvAmount, 0.5f);
    host.setParameter(kKeyTrack, 0.0f);
    host.setParameter(kAmpAttack, 0.0f);
    host.setParameter(kAmpSustain, 1.0f);
    host.setParameter(kAmpRelease, 0.0f);
    host.setParameter(kLfoPitch, 0.0f);
    host.setParameter(kLfoFilter, 0.0f);
    host.setParameter(kModWheelVibrato, 0.0f);
    host.setParameter(kVelocitySensitivity, 1.0f);
}

// Everything that makes the sum loudest: two saws in phase, high resonance, full volume and velocity.
inline void setLoudest(PluginHost& host, float cutoff) {
    host.setParameter(kOsc1Wave, stepValue(kOsc1Wave, static_cast<int>(OscillatorWave::Saw)));
    host.setParameter(kOsc2Wave, stepValue(kOsc2Wave, static_cast<int>(OscillatorWave::Saw)));
    host.setParameter(kOscMix, 0.5f);
    host.setParameter(kDetune, 0.0f);
    host.setParameter(kOsc2Semitones, stepValue(kOsc2Semitones, 24));
    host.setParameter(kCutoff, cutoff);
    host.setParameter(kResonance, 1.0f);
    host.setParameter(kFilterEnvAmount, 1.0f);
    host.setParameter(kFilterAttack, 0.0f);
    host.setParameter(kFilterSustain, 1.0f);
    host.setParameter(kAmpAttack, 0.0f);
    host.setParameter(kAmpSustain, 1.0f);
    host.setParameter(kVelocitySensitivity, 0.0f);
    host.setParameter(kVolume, 1.0f);
}

}  // namespace tarvessatest
