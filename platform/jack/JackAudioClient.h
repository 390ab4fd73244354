#pragma once
// The JACK client that plays the program's audio (the JACK driver's), offered to the MIDI-in
// devices so that one client carries both: their input ports are read at the top of its process
// callback, before the period is rendered. Whatever MIDI arrived in a period then reaches the
// instruments before that period's first sub-block, and the server runs one client of ours
// instead of two. Mostly the driver's client is the one the devices hold already (the program's
// one client, JackSharedClient.h) and nothing moves; the devices ride on it through this hub only
// when it is another (a second driver, a session's new client id).
//
// The driver tells this hub when its client has become active and when it is about to close it;
// the riders (MIDI-in devices) are told at once, on the driver's control thread, and move their
// ports onto the client or off it before the call returns.

#include "platform/HandOverGate.h"
#include "platform/RealTime.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// Whether the program wires its own ports at all: the outputs to the playback ports when the
// audio client starts, each MIDI source to its input port when the source appears. Off, every
// connection is left to the user's patchbay or session manager. On by default; read each time a
// connection would be made, so it is set once at start, before the clients open.
void setJackAutoConnect(bool on);
bool jackAutoConnect();

class JackClientRider {
public:
    // The audio client's process thread, first thing in each cycle, while this rider reads
    // (JackAudioClient::startReading). Allocates nothing, locks nothing.
    TV_REALTIME virtual void readCycle(jack_nframes_t frames) = 0;
    // The driver's control thread. The client is active and runs cycles.
    virtual void audioClientOpened(jack_client_t* client) = 0;
    // The driver's control thread, before the client is closed; it still runs cycles unless the
    // server went away (`serverAlive` false: nothing may be moved through it then). Once this
    // returns the rider must neither read in its cycles nor use its ports.
    virtual void audioClientClosing(jack_client_t* client, bool serverAlive) = 0;

protected:
    ~JackClientRider() = default;
};

class JackAudioClient {
public:
    static constexpr int kMaxReaders = 8;

    static JackAudioClient& instance();

    // ---- riders ----
    // Told of every later change. A rider must not add or remove itself from inside a notice.
    void addRider(JackClientRider* rider);
    // Once it returns no notice reaches the rider.
    void removeRider(JackClientRider* rider);
    // The active audio client, or null.
    jack_client_t* current() const { return audioClient_.load(std::memory_order_acquire); }
    // readCycle is called in the audio client's cycles from now on. False when every place is taken.
    bool startReading(JackClientRider* rider);
    // No readCycle of the rider runs any more once this returns: a cycle inside it is waited for
    // however long it takes, since reading MIDI ports and queueing their messages cannot stall.
    void stopReading(JackClientRider* rider);

    // ---- latency ----
    // Frames the instruments delay what they play by (the largest plug-in `initialDelay`). Any
    // thread but a process thread: when it changes, the server is asked to gather every port's
    // latency again, and the driver's latency callback reports the new figure.
    void setRenderDelay(std::int32_t frames);
    std::int32_t renderDelay() const { return renderDelay_.load(std::memory_order_acquire); }

    // ---- the audio driver ----
    void opened(jack_client_t* client);
    void closing(jack_client_t* client, bool serverAlive);
    // Top of the driver's process callback: the riders that read get the cycle first.
    TV_REALTIME void runCycle(jack_client_t* client, jack_nframes_t frames) {
        if (client != audioClient_.load(std::memory_order_acquire)) return;
        const HandOverGate::Inside inside(readerCycles_);
        for (auto& slot : readers_) {
            if (JackClientRider* rider = slot.load(std::memory_order_seq_cst); rider != nullptr)
                rider->readCycle(frames);
        }
    }

private:
    JackAudioClient() = default;

    // Serialises the notices, and the rider list's changes against them.
    std::mutex ridersMutex_;
    std::vector<JackClientRider*> riders_;
    std::atomic<jack_client_t*> audioClient_{nullptr};
    std::atomic<std::int32_t> renderDelay_{0};
    // Read by the process thread: a fixed table, so it never meets a growing one.
    std::array<std::atomic<JackClientRider*>, kMaxReaders> readers_{};
    // Every cycle's walk of the readers passes it (see stopReading). A replaced driver's client
    // may still run one while the new one does: the gate counts both.
    HandOverGate readerCycles_;
};

}  // namespace platform
