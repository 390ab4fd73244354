/*
 * Publishes a query function with the JACK client as its context; a query reads the transport's
 * state and position together and converts them to the program's own form.
 */
#include "platform/jack/JackTransport.h"

#include <jack/transport.h>

namespace platform {

namespace {

bool queryJack(void* context, TransportPosition& position) {
    jack_position_t jack{};
    const jack_transport_state_t state = jack_transport_query(static_cast<jack_client_t*>(context), &jack);
    position = transportPositionOf(jack, state == JackTransportRolling);
    return true;
}

}  // namespace

TransportPosition transportPositionOf(const jack_position_t& jack, bool rolling) {
    TransportPosition position;
    position.rolling = rolling;
    position.frame = static_cast<double>(jack.frame);
    position.sampleRate = static_cast<double>(jack.frame_rate);
    // The valid flag alone is not enough: the divisions below need a positive beat type and tick
    // count, and bar and beat must start at 1. Otherwise only the frame, rate and rolling state
    // are filled in.
    const bool bbt = (jack.valid & JackPositionBBT) != 0 && jack.beats_per_bar > 0.0f && jack.beat_type > 0.0f &&
                     jack.ticks_per_beat > 0.0 && jack.bar >= 1 && jack.beat >= 1;
    if (!bbt) return position;
    position.hasBarsAndBeats = true;
    position.beatsPerMinute = jack.beats_per_minute;
    // JACK counts in its beat type (an eighth in 6/8); a plug-in counts in quarter notes.
    const double quartersPerBeat = 4.0 / static_cast<double>(jack.beat_type);
    const double barsBefore = static_cast<double>(jack.bar - 1);
    // In 6/8 at bar 3, beat 4, tick 960 of 1920, a beat is 0.5 quarters: the bar starts at 2 * 6 *
    // 0.5 = 6, beatsInBar is 3.5, and the position is 6 + 1.75 = 7.75.
    const double beatsInBar = static_cast<double>(jack.beat - 1) + static_cast<double>(jack.tick) / jack.ticks_per_beat;
    position.barStartQuarterNotes = barsBefore * static_cast<double>(jack.beats_per_bar) * quartersPerBeat;
    position.quarterNotes = position.barStartQuarterNotes + beatsInBar * quartersPerBeat;
    position.beatsPerBar = static_cast<std::int32_t>(jack.beats_per_bar);
    position.beatType = static_cast<std::int32_t>(jack.beat_type);
    return position;
}

void publishJackTransport(jack_client_t* client) { publishTransport(&queryJack, client); }

}  // namespace platform
