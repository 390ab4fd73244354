/*
 * Hands notes to a fixed set of voices and passes pedal, release and fade commands on to them.
 * noteOn tries three things in turn: a voice that already has the note, a silent voice, then a
 * steal. Each note-on takes a number from nextOrder_, which is how voiceToSteal tells old notes
 * from new.
 */
#include "plugins/tarvessa/dsp/VoiceAllocator.h"

namespace tarvessa {

void VoiceAllocator::noteOn(int note, float velocity) {
    const std::uint64_t order = nextOrder_++;
    for (Voice& voice : voices_) {
        // Matches a note still waiting behind a fade too, so a quick repeat does not occupy a
        // second voice.
        if (voice.active() && voice.note() == note) {
            voice.retrigger(velocity, order);
            return;
        }
    }
    for (Voice& voice : voices_) {
        if (!voice.active()) {
            voice.start(note, velocity, order);
            return;
        }
    }
    voiceToSteal().steal(note, velocity, order);
}

// Finds all three candidates in one pass and then picks by rank. The comparisons are strict, so on
// a tie the earlier voice wins. The last candidate starts at the first voice, so there is a result
// in every case.
Voice& VoiceAllocator::voiceToSteal() {
    Voice* quietestReleased = nullptr;
    Voice* oldestSustained = nullptr;
    Voice* oldest = &voices_[0];
    for (Voice& voice : voices_) {
        if (voice.releasing() && (quietestReleased == nullptr || voice.level() < quietestReleased->level()))
            quietestReleased = &voice;
        if (voice.sustained() && (oldestSustained == nullptr || voice.order() < oldestSustained->order()))
            oldestSustained = &voice;
        if (voice.order() < oldest->order()) oldest = &voice;
    }
    if (quietestReleased != nullptr) return *quietestReleased;
    if (oldestSustained != nullptr) return *oldestSustained;
    return *oldest;
}

void VoiceAllocator::noteOff(int note, bool sustainPedal) {
    for (Voice& voice : voices_) {
        // An open gate is required, so a voice already in its release is not released again.
        if (!voice.active() || !voice.gate() || voice.note() != note) continue;
        // Under the pedal the gate stays open and the voice is only marked, for sustainPedalUp to
        // find.
        if (sustainPedal)
            voice.setSustained(true);
        else
            voice.release();
    }
}

void VoiceAllocator::sustainPedalUp() {
    // A key struck again under the pedal has lost its mark through retrigger, so it sounds on
    // while it is held.
    for (Voice& voice : voices_)
        if (voice.active() && voice.sustained()) voice.release();
}

void VoiceAllocator::releaseAll() {
    for (Voice& voice : voices_)
        if (voice.active()) voice.release();
}

void VoiceAllocator::fadeOutAll() {
    for (Voice& voice : voices_) voice.fadeOut();
}

int VoiceAllocator::activeVoices() const {
    int count = 0;
    for (const Voice& voice : voices_) count += voice.active() ? 1 : 0;
    return count;
}

void VoiceAllocator::render(float* out, int n, const VoiceSettings& settings, const ControlFrame& control) {
    for (Voice& voice : voices_) voice.render(out, n, settings, control);
}

}  // namespace tarvessa
