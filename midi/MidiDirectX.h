#pragma once
// The MIDI manager over the platform's MIDI-in devices: port i is device i. A device the layer
// gains later becomes one more port at the next watch, opened at once while the others are.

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
    // A port for each device the layer has beyond the ports there are; opened while started.
    void addNewPorts();
    void markTwins();

    std::unique_ptr<platform::MidiInDevices> devices;
    bool started = false;  // between startAll and stopAll
    // Per port: whether its source was there at the last watch (UI thread).
    std::vector<char> sourceWasPresent;
};
