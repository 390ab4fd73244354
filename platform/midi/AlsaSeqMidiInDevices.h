#pragma once
// MIDI-in devices over the ALSA sequencer: every readable, subscribable port of another client
// (not the System client, not ours) present when the object is built is one device, named
// "client:port". Opening a device makes a sequencer client of ours with one input port,
// subscribed to the source; a reader thread of that client decodes and delivers the events.

#include "platform/midi/MidiInDevices.h"

#include <string>
#include <vector>

namespace platform {

struct AlsaSeqPort {
    int client = 0;
    int port = 0;
    std::string clientName;
    std::string portName;
};

class AlsaSeqMidiInDevices final : public MidiInDevices {
public:
    // Without a sequencer device there is no device. Each device opened is a sequencer client
    // under `clientName`, or without one under the program's name at the time (ClientName.h).
    explicit AlsaSeqMidiInDevices(std::string clientName = {});

    int count() const override;
    std::optional<std::string> productName(int device) const override;
    // The returned device must be closed (or destroyed) before this object is.
    std::unique_ptr<OpenMidiIn> open(int device, MidiInCallback callback, void* context) override;

    const AlsaSeqPort& port(int device) const { return ports_.at(device); }

private:
    class Connection;
    std::string clientName_;
    std::vector<AlsaSeqPort> ports_;
};

}  // namespace platform
