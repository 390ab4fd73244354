/*
 * Connects one MIDI-in device to the manager: open() hands the device a static callback with this
 * port as its instance, and the callback passes data messages to Midi::deliver until close().
 */
#include "midi/MidiInDx.h"

#include "midi/Midi.h"

MidiInDx::MidiInDx(std::int32_t id, Midi& manager, platform::MidiInDevices& deviceLayer)
    : MidiIn(id), devices(deviceLayer), owner(&manager) {
    name = devices.productName(deviceId).value_or(std::string{});
}

// The device holds a raw pointer to this port, so it must be closed before the port goes.
MidiInDx::~MidiInDx() { close(); }

std::int32_t MidiInDx::open() {
    // Opening twice would leave the first connection delivering beside the second.
    if (isOpen) close();
    handle = devices.open(deviceId, &MidiInDx::midiInCallback, this);
    if (handle == nullptr) {
        isOpen = false;
        return status::kMidiInOpenFailed;
    }
    isOpen = true;
    // A failed start leaves the device open; the next open(), close() or the destructor closes it.
    if (!handle->start()) {
        isStarted = false;
        return status::kMidiInStartFailed;
    }
    isStarted = true;
    return 0;
}

std::int32_t MidiInDx::close() {
    if (isStarted) {
        handle->stop();
        isStarted = false;
    }
    if (isOpen) {
        // Returns once the device's thread has left the callback for good.
        handle->close();
        handle.reset();
        isOpen = false;
    }
    return 0;
}

void MidiInDx::midiInCallback(std::uint32_t message, void* instance, std::uint32_t packedMessage,
                              platform::FrameStamp stamp) {
    if (message != platform::kMimData) return;
    const auto* port = static_cast<const MidiInDx*>(instance);
    port->owner->deliver(port->deviceId, packedMessage, stamp);
}
