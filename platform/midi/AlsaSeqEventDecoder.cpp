#include "platform/midi/AlsaSeqEventDecoder.h"

namespace platform {

AlsaSeqEventDecoder::AlsaSeqEventDecoder() {
    if (snd_midi_event_new(kMaxEventBytes, &coder_) < 0) coder_ = nullptr;
    // Every message with its own status byte: no state carried from one event to the next.
    if (coder_ != nullptr) snd_midi_event_no_status(coder_, 1);
}

AlsaSeqEventDecoder::~AlsaSeqEventDecoder() {
    if (coder_ != nullptr) snd_midi_event_free(coder_);
}

long AlsaSeqEventDecoder::toBytes(const snd_seq_event_t& event, std::uint8_t* bytes) {
    if (coder_ == nullptr || event.type == SND_SEQ_EVENT_SYSEX) return 0;
    // The coder only reads the event; its signature just lacks the const.
    auto& readable = const_cast<snd_seq_event_t&>(event);
    return snd_midi_event_decode(coder_, bytes, kMaxEventBytes, &readable);
}

}  // namespace platform
