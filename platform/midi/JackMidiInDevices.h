#pragma once
// MIDI-in devices over JACK MIDI: every MIDI output port of another client present when the
// object is built is one device, then our own input port "midi_in", then every source that
// appeared later, in the order reconnect found them. A device keeps its number for as long as
// the object lives, its source present or not. Opening a source's
// device registers an input port and connects the source to it once (not again after the user
// disconnects it, and not at all with auto-connect off); messages are decoded and delivered in the process callback of
// the client that holds the port, each with its frame on the server's clock.
//
// The ports live on the program's one JACK client (JackSharedClient.h), which the JACK audio
// driver takes too while it is loaded: one client for audio and MIDI, read at the top of each
// cycle before the period is rendered, carrying the program's name in every mode. Only when the
// driver's client is another one (a second driver, or the server came back and the driver was
// first to open anew, or a session changed the name) do the ports move between the two, and back
// to the client the devices hold when the driver's goes. Then the open devices move:
// the new client gets its ports and connections first; the old one reads on until a cycle by
// which those connections surely carry, reads that cycle too and names the next as the new
// client's first; then the old ports go. No message is read twice or out of order; one is lost
// only when the server runs a cycle late (an xrun) exactly at the hand-over.

#include "platform/HandOverGate.h"
#include "platform/RealTime.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/jack/JackSharedClient.h"
#include "platform/midi/MidiInDevices.h"
#include "platform/midi/ShortMessageDecoder.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class JackMidiInDevices final : public MidiInDevices, private JackClientRider {
public:
    // Connects to the running server, never starting one. Without a server there is no device.
    JackMidiInDevices();
    ~JackMidiInDevices() override;
    JackMidiInDevices(const JackMidiInDevices&) = delete;
    JackMidiInDevices& operator=(const JackMidiInDevices&) = delete;

    int count() const override;
    std::optional<std::string> productName(int device) const override;
    // The returned device must be closed (or destroyed) before this object is.
    std::unique_ptr<OpenMidiIn> open(int device, MidiInCallback callback, void* context) override;
    // After the server went away and answers again: the open devices' ports on a client again
    // (the audio driver's if it is back first, else a new one of our own). A client of our own
    // opened under a name the program no longer carries (a session switch) is replaced by one
    // under the new name, the ports' connections kept. And an open device
    // whose sender went away is connected again once the sender's port is back under its name;
    // one whose source the user disconnected while it was there stays disconnected.
    void reconnect() override;
    // Whether the device's port on the current client has a connection (the sender's).
    bool sourcePresent(int device) override;

    // The most devices the list takes; sources beyond them are not listed.
    static constexpr int kMaxDevices = 256;

    // The device after those listed at start: an input port of our own ("midi_in" on the client
    // the ports are on) that exists while that client does, open or not, connected to nothing by us.
    int ownInputDevice() const;
    static constexpr const char* kOwnInputDisplayName = "Tarvessa:midi_in";

    // The source's full port name followed by its aliases: the names a bridge gives the ports it mirrors.
    const std::vector<std::string>& namesOf(int device) const;
    // The full name of our input port while `device` is open, else empty.
    std::string inputPortName(int device) const;
    // The name of the client our ports are on now (ours or the audio driver's); empty while none.
    std::string hostClientName() const;

private:
    enum HostIndex : int { kOwnHost = 0, kAudioHost = 1 };
    // Our input port for one device on one client. The decoder belongs to that client's process
    // thread while the port is set.
    struct HostPort {
        std::atomic<jack_port_t*> port{nullptr};
        ShortMessageDecoder decoder;
        // The cycle being read: the port's events not delivered yet, the first of them in
        // `next`. The process thread's alone.
        void* buffer = nullptr;
        std::uint32_t eventCount = 0;
        std::uint32_t nextIndex = 0;
        jack_midi_event_t next{};
        bool hasNext = false;
    };
    // A client our ports may live on. `client` changes only while no cycle of it can read here.
    struct Host {
        jack_client_t* client = nullptr;
        std::unique_ptr<HostPort[]> ports;
        // Every cycle of this client passes it while it reads (see waitForCycleToLeave).
        HandOverGate cycles;
        // The frame time of the latest cycle it saw (packed FrameStamp).
        std::atomic<std::uint64_t> lastCycle{0};
    };
    struct Source {
        std::vector<std::string> names;  // full port name, then aliases
        std::string displayName;
    };
    // One per device, the whole table made at construction and never moved, so a process
    // callback can walk it without synchronising with its growth.
    struct Slot {
        std::atomic<bool> started{false};
        // Written only while no port of the device is set; published by storing a port.
        MidiInCallback callback = nullptr;
        void* context = nullptr;
        bool open = false;  // control side
        // Control side: the source as it was at the last look (sourceAppearance). It is
        // connected only when it appears, so a connection the user broke stays broken.
        std::string sourceSeen;
    };
    class Connection;
    // The client the devices hold, in the MIDI role: its cycles read the own host.
    class OwnReader final : public JackClientHolder {
    public:
        explicit OwnReader(JackMidiInDevices& owner) : owner_(owner) {}
        TV_REALTIME void cycle(jack_nframes_t frames) override;
        void serverShutdown() override;

    private:
        JackMidiInDevices& owner_;
    };

    // JackClientRider: the audio driver's client.
    TV_REALTIME void readCycle(jack_nframes_t frames) override;
    void audioClientOpened(jack_client_t* client) override;
    void audioClientClosing(jack_client_t* client, bool serverAlive) override;

    TV_REALTIME void readHost(int host, jack_nframes_t frames);
    TV_REALTIME static void beginPort(const Slot& slot, HostPort& port, jack_port_t* jackPort, jack_nframes_t frames);
    TV_REALTIME static void takeNextEvent(HostPort& port);

    void tearDown();
    // Control side, with controlMutex_ held (or in the constructor). Appends the sources it has
    // not listed yet; returns how many.
    int listSources(jack_client_t* client);
    bool appendSource(Source source);
    bool isKnownSource(const char* portName) const;
    bool openOwnClient();
    void closeOwnClient();
    // Our own client again under the program's name, when it was opened under another.
    void renameOwnClient();
    void adoptAudioClient(jack_client_t* client);
    void leaveAudioClient(bool serverAlive);
    void forgetSeenSources();
    bool hostHasLiveClient(int host) const;
    int currentHost() const;
    // Registers the device's port on `host`. `mustConnect`: fails unless the source is there
    // (and, with auto-connect on, connected). `wiredTo`: the connections of the port it replaces
    // (whoever made them, or broke the source's), which it takes over; without them the source
    // is connected (auto-connect on).
    bool attach(int host, int device, bool mustConnect, const std::vector<std::string>* wiredTo);
    // The full names of the ports `port` of `host` is connected to.
    std::vector<std::string> connectionsOf(int host, jack_port_t* port) const;
    bool sourceExists(jack_client_t* client, int device) const;
    // Whether the device has a port on the current client: while open, and our own input always.
    bool hasPort(int device) const;
    // Empty while the source's port is absent; otherwise a text that changes when the sender
    // is a new one (restarted under the same name).
    std::string sourceAppearance(jack_client_t* client, int device) const;
    // Connects the device's source to `port` when the source's port exists (ENOENT when not);
    // jack_connect's result otherwise.
    int connectSource(jack_client_t* client, int device, jack_port_t* port);
    void detach(int host, int device, bool unregister);
    void moveTo(int host);
    static void waitForCycleToLeave(Host& host);
    void close(int device);

    OwnReader ownReader_{*this};
    // The name our own client was opened under (the program's name then).
    std::string ownClientName_;
    // kMaxDevices each. A source is written once, before the count that covers it is published.
    std::unique_ptr<Source[]> sources_;
    std::atomic<int> count_{0};
    std::unique_ptr<Slot[]> slots_;
    int ownInput_ = -1;
    bool listed_ = false;  // a server answered at construction; without one there is no device
    Host hosts_[2];
    // Which host reads which cycle: bit 33 the current host, bit 32 "moving", bit 34 "handed
    // over", bits 0-31 a frame time. Not moving: the current host reads every cycle. Moving: it
    // still does, and in its first cycle that starts at or after the frame time it hands over
    // (sets bit 34 and the next cycle's start). Handed over: the current host reads the cycles
    // before that start, the other one the rest. One word, so both clients see the same rule.
    std::atomic<std::uint64_t> route_{0};
    // Our own client lost its server (its shutdown notice).
    std::atomic<bool> serverGone_{false};
    std::mutex controlMutex_;
    bool riding_ = false;    // registered with the hub
    bool tornDown_ = false;  // control side: the destructor has begun
};

}  // namespace platform
