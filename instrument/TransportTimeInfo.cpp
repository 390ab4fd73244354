#include "instrument/TransportTimeInfo.h"

#include <atomic>
#include <cstdint>

namespace transporttime {

namespace {

constexpr std::int32_t kPositionFlags =
    vst::kVstTransportPlaying | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;

template <typename T>
void put(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

}  // namespace

void fill(VstTimeInfo& info, const platform::TransportPosition& position) {
    put(info.samplePos, position.frame);
    put(info.sampleRate, position.sampleRate);
    std::int32_t flags = position.rolling ? vst::kVstTransportPlaying : 0;
    if (position.hasBarsAndBeats) {
        put(info.tempo, position.beatsPerMinute);
        put(info.ppqPos, position.quarterNotes);
        put(info.barStartPos, position.barStartQuarterNotes);
        put(info.timeSigNumerator, position.beatsPerBar);
        put(info.timeSigDenominator, position.beatType);
        flags |= vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    }
    put(info.flags, flags);
}

void dropPositionFlags(VstTimeInfo& info) {
    std::atomic_ref<std::int32_t>(info.flags).fetch_and(~kPositionFlags, std::memory_order_relaxed);
}

}  // namespace transporttime
