/*
 * Opens a JACK client with one MIDI input and stores the frame of each one-byte 0xF8 clock message
 * that arrives. JACK's own thread does the storing: it fills a fixed array, then publishes the new
 * length through count_, which other threads load before they read, so no lock is needed. When the
 * port or the activation fails, port_ is null and connectFrom() returns false.
 */
#include "tests/support/jack/JackClockProbe.h"

#include <jack/midiport.h>

namespace miditest {

JackClockProbe::JackClockProbe(const std::string& clientName) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (client_ == nullptr) return;
    jack_port_t* port = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port == nullptr) return;
    // Set before activation: the process callback reads it from then on.
    port_ = port;
    jack_set_process_callback(client_, &JackClockProbe::process, this);
    xruns_.attachTo(client_);
    if (jack_activate(client_) != 0) port_ = nullptr;
}

JackClockProbe::~JackClockProbe() {
    if (client_ != nullptr) jack_client_close(client_);
}

bool JackClockProbe::connectFrom(const std::string& sourcePort) const {
    return port_ != nullptr && jack_connect(client_, sourcePort.c_str(), jack_port_name(port_)) == 0;
}

std::vector<jack_nframes_t> JackClockProbe::clockFrames() const {
    const std::size_t count = count_.load(std::memory_order_acquire);
    return {frames_.begin(), frames_.begin() + static_cast<long>(count)};
}

int JackClockProbe::process(jack_nframes_t frames, void* self) {
    auto& probe = *static_cast<JackClockProbe*>(self);
    void* buffer = jack_port_get_buffer(probe.port_, frames);
    const jack_nframes_t cycleStart = jack_last_frame_time(probe.client_);
    const std::uint32_t events = jack_midi_get_event_count(buffer);
    std::size_t count = probe.count_.load(std::memory_order_relaxed);
    // Once the array's 8192 slots are full, later clocks are dropped and the count stays there.
    for (std::uint32_t i = 0; i < events && count < probe.frames_.size(); ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size != 1 || event.buffer[0] != 0xF8) continue;
        // With a cycle starting at frame 51200, a clock at offset 100 is stored as 51300.
        probe.frames_[count++] = cycleStart + event.time;
    }
    probe.count_.store(count, std::memory_order_release);
    return 0;
}

}  // namespace miditest
