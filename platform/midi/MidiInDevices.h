#pragma once
// Stand-in for the system's MIDI-in service: a list of input devices, each of which can be
// opened with a callback, started, stopped and closed. Every JACK MIDI source port and every
// readable ALSA sequencer port is one device, and so is the JACK input port of our own that
// anything may be wired to. The list only grows, at the end.
//
// The callback runs on the service's own thread (JACK's process thread, or a sequencer reader
// thread), several devices possibly at once. It is given MIM_DATA with one packed short message:
// status byte in bits 0-7, first data byte in bits 8-15, second in bits 16-23. System exclusive
// data is never delivered. Where the system's callback gives a time stamp, ours gives the frame
// the message belongs to: JACK MIDI stamps each message with its frame on the server's clock
// (read in the period it arrives, before that period is rendered); the sequencer gives none.
//
// When the audio driver is a JACK client too, the JACK devices ride on that client (their input
// ports are its ports, read at the top of its process callback) instead of a client of their own;
// they move between the two whenever that client comes or goes, without losing a message.

#include "platform/FrameStamp.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The callback message that carries a short MIDI message; it is the only one ever sent.
inline constexpr std::uint32_t kMimData = 0x3C3;

// (callback message, the context given to open, packed short message, its frame or none).
using MidiInCallback = void (*)(std::uint32_t message, void* context, std::uint32_t packedMessage, FrameStamp stamp);

// An opened device. Destroying it closes it.
class OpenMidiIn {
public:
    virtual ~OpenMidiIn() = default;
    // Messages reach the callback only between start and stop. Both return false on failure.
    virtual bool start() = 0;
    virtual bool stop() = 0;
    // Once close returns, the callback is not running and will not be called again.
    virtual void close() = 0;
};

class MidiInDevices {
public:
    virtual ~MidiInDevices() = default;
    // Grows only in reconnect, and only at the end: a device keeps its number, present or not.
    virtual int count() const = 0;
    // The device's product name; nothing when it cannot be read (or `device` is out of range).
    virtual std::optional<std::string> productName(int device) const = 0;
    // Nothing when the device cannot be opened (gone, out of range, service down).
    virtual std::unique_ptr<OpenMidiIn> open(int device, MidiInCallback callback, void* context) = 0;
    // The caller's thread (not a callback's), at most once a second: an open device whose
    // service went away and came back, or whose sender started again, delivers again, and
    // sources that appeared since are appended to the list. Devices keep their numbers.
    virtual void reconnect() {}
    // The caller's thread: whether an open device is connected to its source now. False once
    // the sender went away (or its connection was taken), until reconnect finds it back. A
    // service that cannot lose its sources, and a device that is not open, answer true.
    virtual bool sourcePresent(int /*device*/) { return true; }
    // The caller's thread: whether a listener to every device should hear this one. Not when it
    // is an ALSA sequencer port whose JACK bridge is a device too: the keyboard would play twice.
    virtual bool heardOnAll(int /*device*/) const { return true; }
};

// The machine's devices: the JACK MIDI sources, then the ALSA sequencer ports that JACK does not
// already bridge, then our own JACK input, then the JACK sources that appear later. Without a
// running JACK server and without a sequencer it has no device.
std::unique_ptr<MidiInDevices> makeSystemMidiInDevices();

}  // namespace platform
