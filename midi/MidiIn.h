#pragma once
// One MIDI-in port of the MIDI manager: a system MIDI-in device, numbered like the device.

#include "platform/StatusCodes.h"

#include <cstdint>
#include <string>

class MidiIn {
public:
    explicit MidiIn(std::int32_t id) : deviceId(id) {}
    virtual ~MidiIn() = default;
    MidiIn(const MidiIn&) = delete;
    MidiIn& operator=(const MidiIn&) = delete;

    // Opens and starts the device: 0, status::kMidiInOpenFailed or status::kMidiInStartFailed.
    virtual std::int32_t open() = 0;
    // Stops and closes whatever is open; always 0.
    virtual std::int32_t close() = 0;

    std::int32_t getDeviceId() const { return deviceId; }
    const std::string& getName() const { return name; }

protected:
    // Also the port index. Never changes, so the device's callback thread may read it.
    const std::int32_t deviceId;
    std::string name;
};
