#pragma once
// The program's one JACK client, shared by the JACK audio driver and the MIDI-in devices: the
// first of them to need a client opens it under the program's name (clientName()), the last to
// let it go closes it. A second client of ours would be renamed by the server ("Tarvessa-01"),
// so the name a patchbay or session manager knows stays on this one in whatever order the
// driver and the devices come and go, and nothing of theirs moves when the other comes or goes.
//
// Each holder takes one role; the client's cycle reaches the MIDI holder first, then the audio
// one. A role already taken on the current client (a second driver, a second set of devices)
// gets a client of its own, which the server names as it can. A client whose server went away,
// or one opened under a name the program no longer carries (a session switch), is not handed
// out again: the next holder gets a new client, and the old one closes once its holders let go.

#include "platform/HandOverGate.h"
#include "platform/RealTime.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class JackClientHolder {
public:
    // The client's process thread, in every cycle while held. Allocates nothing, locks nothing.
    TV_REALTIME virtual void cycle(jack_nframes_t frames) = 0;
    // A JACK thread: the server went away. Only a flag; nothing may call back into JACK here.
    virtual void serverShutdown() = 0;
    // JACK's notification thread.
    virtual void bufferSizeChanged(jack_nframes_t /*frames*/) {}
    virtual void latency(jack_latency_callback_mode_t /*mode*/) {}
    // Two ports of any client were connected or disconnected. It may come before the process
    // thread sees the new connections: a cycle or two later they are the ones it reads.
    virtual void connectionsChanged() {}

protected:
    ~JackClientHolder() = default;
};

class JackSharedClient {
public:
    enum Role : int { kMidiRole = 0, kAudioRole = 1 };
    // How long letting the audio role go waits for its cycle: many periods.
    static constexpr std::chrono::milliseconds kStuckWait{2000};

    static JackSharedClient& instance();

    // The client, active, the role taken on it; null without a server. Never starts a server.
    jack_client_t* acquire(Role role);
    // From now on the client's callbacks reach `holder` in the role: once what they use is set up.
    void attach(jack_client_t* client, Role role, JackClientHolder* holder);
    // No callback reaches the role's holder once this returns; the role stays taken. The holder
    // then unregisters its ports while the server is there, since the client may stay.
    void detach(jack_client_t* client, Role role);
    // Detaches the role's holder, and closes the client when no role is taken any more.
    void release(jack_client_t* client, Role role);

private:
    struct Client {
        jack_client_t* client = nullptr;
        std::string name;        // the name it was opened under
        bool taken[2]{};         // under mutex_
        bool abandoned = false;  // under mutex_: a holder's cycle never left it
        std::atomic<JackClientHolder*> holders[2]{};
        std::atomic<bool> serverGone{false};
        // Each role's part of every cycle passes its gate: a holder let go is waited out of the
        // cycle it may be in. The MIDI part cannot stall; the audio part runs the instruments.
        HandOverGate cycles[2];
        // Held by each notification while it reaches a holder, and by release once it took the
        // holder away: no notification reaches a holder let go.
        std::mutex notifying;
    };

    JackSharedClient() = default;
    Client* open();
    Client* find(jack_client_t* client);
    void detachLocked(Client& record, Role role);
    bool canShare(const Client& client, Role role) const;

    TV_REALTIME static int process(jack_nframes_t frames, void* client);
    static int bufferSize(jack_nframes_t frames, void* client);
    static void latency(jack_latency_callback_mode_t mode, void* client);
    static void portConnect(jack_port_id_t a, jack_port_id_t b, int connected, void* client);
    static void shutdown(jack_status_t code, const char* reason, void* client);

    std::mutex mutex_;
    std::vector<std::unique_ptr<Client>> clients_;
    Client* current_ = nullptr;  // the one handed to whoever comes next, while it can be
};

}  // namespace platform
