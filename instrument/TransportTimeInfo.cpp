/*
 * Turns a transport position or a bare tempo into a complete VstTimeInfo, whose flags tell the
 * plug-in which of the optional fields hold real values.
 */
#include "instrument/TransportTimeInfo.h"

namespace transporttime {

void fill(VstTimeInfo& info, const platform::TransportPosition& position, double clockTempo) {
    // The record may still hold an earlier answer, so stale bar fields are wiped first.
    info = VstTimeInfo{};
    info.samplePos = position.frame;
    info.sampleRate = position.sampleRate;
    std::int32_t flags = position.rolling ? vst::kVstTransportPlaying : 0;
    if (position.hasBarsAndBeats) {
        info.tempo = position.beatsPerMinute;
        info.ppqPos = position.quarterNotes;
        info.barStartPos = position.barStartQuarterNotes;
        info.timeSigNumerator = position.beatsPerBar;
        info.timeSigDenominator = position.beatType;
        flags |= vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    } else if (clockTempo > 0.0) {
        // An unmeasured tempo (-1) never gets here: tempo then stays 0 and unflagged.
        info.tempo = clockTempo;
        flags |= vst::kVstTempoValid;
    }
    info.flags = flags;
}

void fillFromClock(VstTimeInfo& info, double tempo, double sampleRate) {
    info = VstTimeInfo{};
    info.sampleRate = sampleRate;
    info.tempo = tempo;
    // ppqPos stays 0 from the reset; without its flag it does not claim the song's start.
    info.flags = vst::kVstTempoValid;
}

}  // namespace transporttime
