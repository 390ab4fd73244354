#pragma once
// MIDI-in devices over JACK MIDI: every MIDI output port of another client present when the
// object is built is one device. Opening a device registers an input port of our own client and
// connects the source to it; messages are decoded and delivered in JACK's process callback.

#include "MidiInDevices.h"
#include "ShortMessageDecoder.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class JackMidiInDevices final : public MidiInDevices {
public:
    // Connects to the running server, never starting one. Without a server there is no device.
    explicit JackMidiInDevices(const std::string& clientName = "tarvessa");
    ~JackMidiInDevices() override;
    JackMidiInDevices(const JackMidiInDevices&) = delete;
    JackMidiInDevices& operator=(const JackMidiInDevices&) = delete;

    int count() const override;
    std::optional<std::string> productName(int device) const override;
    // The returned device must be closed (or destroyed) before this object is.
    std::unique_ptr<OpenMidiIn> open(int device, MidiInCallback callback, void* context) override;
    // After the server went away and answers again: a new client with the open devices' ports.
    // And an open device whose connection is gone (its sender stopped) is connected again once
    // the sender's port is back under its name.
    void reconnect() override;

    // The source's full port name followed by its aliases: the names a bridge gives the ports it mirrors.
    const std::vector<std::string>& namesOf(int device) const;
    // The full name of our input port while `device` is open, else empty.
    std::string inputPortName(int device) const;

private:
    struct Source {
        std::vector<std::string> names;  // full port name, then aliases
        std::string displayName;
    };
    // One per source, made at construction and never moved, so the process callback can walk
    // the table without synchronising with its growth.
    struct Slot {
        // Non-null while the device is open. The fields below it are written only while it is
        // null and published by storing it, so the process callback reads them whole.
        std::atomic<jack_port_t*> port{nullptr};
        std::atomic<bool> started{false};
        MidiInCallback callback = nullptr;
        void* context = nullptr;
        ShortMessageDecoder decoder;  // touched only by the process callback while open
    };
    class Connection;

    static int process(jack_nframes_t frames, void* self);
    static void serverShutdown(void* self);
    void readSlot(Slot& slot, jack_port_t* port, jack_nframes_t frames);
    void close(int device);
    void waitForProcessToLeave() const;
    bool activate(jack_client_t* client);
    jack_port_t* registerInputPort(int device);
    bool reopenClient();

    std::string clientName_;
    // Null after the server went away, until a new client is open.
    jack_client_t* client_ = nullptr;
    // The devices that were open when the server went away, to be given ports again.
    std::vector<int> reopen_;
    std::vector<Source> sources_;
    std::unique_ptr<Slot[]> slots_;
    // Odd while the process callback runs: close waits for it to become even or to move on, so
    // no callback still holds a port being unregistered.
    std::atomic<std::uint64_t> processEpoch_{0};
    std::atomic<bool> serverGone_{false};
};

}  // namespace platform
