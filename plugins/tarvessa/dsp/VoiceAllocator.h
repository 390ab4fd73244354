#pragma once
// Which voice plays which note. A key struck again reuses its own voice; a new note takes a silent
// voice, or else steals one: first the quietest of the released voices, then the oldest of the
// notes held only by the sustain pedal, then the oldest held note.

#include "plugins/tarvessa/dsp/Voice.h"

#include <array>
#include <cstdint>

namespace tarvessa {

class VoiceAllocator {
public:
    static constexpr int kVoiceCount = 16;

    void noteOn(int note, float velocity);
    void noteOff(int note, bool sustainPedal);
    void sustainPedalUp();
    void releaseAll();
    void fadeOutAll();

    int activeVoices() const;
    // Adds n (at most Voice::kMaxFrames) samples of every voice into out.
    void render(float* out, int n, const VoiceSettings& settings, const ControlFrame& control);

    const std::array<Voice, kVoiceCount>& voices() const { return voices_; }

private:
    Voice& voiceToSteal();

    std::array<Voice, kVoiceCount> voices_{};
    std::uint64_t nextOrder_ = 1;
};

}  // namespace tarvessa
