#pragma once
// Turns ALSA sequencer events into packed short messages. System exclusive chunks are dropped
// without being looked at; every other MIDI event is turned back into its bytes by ALSA's own
// coder and runs through the same byte decoder as JACK MIDI, so both services deliver the same
// messages. Decoding allocates nothing; one decoder belongs to one reader thread.

#include "platform/RealTime.h"
#include "platform/midi/ShortMessageDecoder.h"

#include <alsa/asoundlib.h>

#include <cstdint>

namespace platform {

class AlsaSeqEventDecoder {
public:
    AlsaSeqEventDecoder();
    ~AlsaSeqEventDecoder();
    AlsaSeqEventDecoder(const AlsaSeqEventDecoder&) = delete;
    AlsaSeqEventDecoder& operator=(const AlsaSeqEventDecoder&) = delete;

    // Calls `emit(packed)` for every short message the event carries (a 14-bit controller or a
    // parameter-number event carries several).
    template <typename Emit>
    TV_REALTIME void decode(const snd_seq_event_t& event, Emit&& emit) {
        std::uint8_t bytes[kMaxEventBytes];
        const long size = toBytes(event, bytes);
        if (size > 0) bytes_.push(bytes, static_cast<std::size_t>(size), emit);
    }

private:
    // The longest event ALSA writes out that is not system exclusive (a parameter-number event
    // with its four controllers) fits with room to spare.
    static constexpr std::size_t kMaxEventBytes = 32;
    TV_REALTIME long toBytes(const snd_seq_event_t& event, std::uint8_t* bytes);

    snd_midi_event_t* coder_ = nullptr;
    ShortMessageDecoder bytes_;
};

}  // namespace platform
