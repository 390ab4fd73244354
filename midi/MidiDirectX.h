#pragma once
// The MIDI manager over the platform's MIDI-in devices: port i is device i. The set of ports is
// fixed at construction.

#include "midi/Midi.h"
#include "platform/midi/MidiInDevices.h"

#include <memory>

class MidiDirectX final : public Midi {
public:
    // Lists the devices and makes one port per device; opens nothing.
    explicit MidiDirectX(std::unique_ptr<platform::MidiInDevices> deviceLayer = platform::makeSystemMidiInDevices());
    // Closes every port before the devices go.
    ~MidiDirectX() override;

    std::int32_t startAll() override;
    std::int32_t stopAll() override;
    std::vector<std::int32_t> watchDevices() override;

private:
    std::unique_ptr<platform::MidiInDevices> devices;
    // Per port: whether its source was there at the last watch (UI thread).
    std::vector<char> sourceWasPresent;
};
