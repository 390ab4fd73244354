#pragma once
// A port over the platform's MIDI-in device of the same number. Received short messages go to
// the owning manager's Midi::deliver, on the device's own thread.

#include "midi/MidiIn.h"
#include "platform/RealTime.h"
#include "platform/midi/MidiInDevices.h"

#include <memory>

class Midi;

class MidiInDx final : public MidiIn {
public:
    // Reads the device's name (empty when it cannot be read); opens nothing. `devices` must
    // outlive the port.
    MidiInDx(std::int32_t id, Midi& manager, platform::MidiInDevices& deviceLayer);
    ~MidiInDx() override;

    std::int32_t open() override;
    std::int32_t close() override;

    bool opened() const { return isOpen; }
    bool started() const { return isStarted; }

private:
    TV_REALTIME static void midiInCallback(std::uint32_t message, void* instance, std::uint32_t packedMessage,
                                           platform::FrameStamp stamp);

    platform::MidiInDevices& devices;
    std::unique_ptr<platform::OpenMidiIn> handle;  // set while open
    bool isOpen = false;
    bool isStarted = false;
    Midi* const owner;
};
