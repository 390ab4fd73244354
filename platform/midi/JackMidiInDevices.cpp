#include "platform/midi/JackMidiInDevices.h"

#include "platform/ClientName.h"
#include "platform/jack/JackPrettyName.h"

#include <jack/midiport.h>

#include <cerrno>
#include <chrono>

namespace platform {
namespace {

constexpr std::uint64_t kMoving = std::uint64_t{1} << 32;
constexpr std::uint64_t kCurrentIsAudio = std::uint64_t{1} << 33;
constexpr std::uint64_t kHandedOver = std::uint64_t{1} << 34;

std::uint64_t routeTo(int host) { return host == 1 ? kCurrentIsAudio : 0; }

bool notBefore(jack_nframes_t frame, std::uint32_t limit) { return static_cast<std::int32_t>(frame - limit) >= 0; }

// Whether `host` reads the cycle that starts at `cycleStart` (see route_).
bool reads(std::uint64_t route, int host, jack_nframes_t cycleStart) {
    const int current = (route & kCurrentIsAudio) != 0 ? 1 : 0;
    if ((route & kHandedOver) == 0) return host == current;
    const bool fromHandOver = notBefore(cycleStart, static_cast<std::uint32_t>(route));
    return host == current ? !fromHandOver : fromHandOver;
}

}  // namespace

class JackMidiInDevices::Connection final : public OpenMidiIn {
public:
    Connection(JackMidiInDevices& owner, int device) : owner_(owner), device_(device) {}
    ~Connection() override { close(); }
    bool start() override { return setStarted(true); }
    bool stop() override { return setStarted(false); }
    void close() override {
        if (open_) owner_.close(device_);
        open_ = false;
    }

private:
    bool setStarted(bool started) {
        if (!open_) return false;
        owner_.slots_[device_].started.store(started, std::memory_order_release);
        return true;
    }

    JackMidiInDevices& owner_;
    const int device_;
    bool open_ = true;
};

JackMidiInDevices::JackMidiInDevices() {
    JackAudioClient& hub = JackAudioClient::instance();
    // The program's client: the audio driver's too while it is loaded, so nothing moves when the
    // driver comes or goes, and the client keeps the program's name whichever goes first.
    JackSharedClient& shared = JackSharedClient::instance();
    jack_client_t* own = shared.acquire(JackSharedClient::kMidiRole);
    if (own == nullptr) return;
    sources_ = std::make_unique<Source[]>(kMaxDevices);
    slots_ = std::make_unique<Slot[]>(kMaxDevices);
    for (Host& host : hosts_) host.ports = std::make_unique<HostPort[]>(kMaxDevices);
    listSources(own);
    // Our own input, after the sources there at start: a patchbay or session may wire any
    // source to it, present or not when the list was made.
    Source self;
    self.displayName = kOwnInputDisplayName;
    ownInput_ = count();
    appendSource(std::move(self));
    listed_ = true;
    {
        std::lock_guard lock(controlMutex_);
        hosts_[kOwnHost].client = own;
        ownClientName_ = clientName();
        shared.attach(own, JackSharedClient::kMidiRole, &ownReader_);
        attach(kOwnHost, ownInputDevice(), false, nullptr);
    }
    hub.addRider(this);
    riding_ = true;
    // A driver on a client other than ours: the ports ride on it as they would had it opened later.
    if (jack_client_t* audio = hub.current(); audio != nullptr && audio != own) audioClientOpened(audio);
    // The driver may have closed its client before we could hear of it.
    jack_client_t* adopted = nullptr;
    {
        std::lock_guard lock(controlMutex_);
        adopted = hosts_[kAudioHost].client;
    }
    if (adopted != nullptr && hub.current() != adopted) audioClientClosing(adopted, false);
}

bool JackMidiInDevices::appendSource(Source source) {
    const int device = count();
    if (device >= kMaxDevices) return false;
    sources_[device] = std::move(source);
    // Published after it is written: whoever reads the count sees the source whole.
    count_.store(device + 1, std::memory_order_release);
    return true;
}

bool JackMidiInDevices::isKnownSource(const char* portName) const {
    for (int device = 0; device < count(); ++device) {
        const auto& names = sources_[device].names;
        if (!names.empty() && names.front() == portName) return true;
    }
    return false;
}

int JackMidiInDevices::listSources(jack_client_t* client) {
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    const int nameSize = jack_port_name_size();
    std::vector<char> aliasBuffers(2 * static_cast<std::size_t>(nameSize));
    int added = 0;
    for (const char** name = ports; name != nullptr && *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client, *name);
        if (port == nullptr || jack_port_is_mine(client, port) || isKnownSource(*name)) continue;
        Source source;
        source.names.emplace_back(*name);
        char* aliases[2] = {aliasBuffers.data(), aliasBuffers.data() + nameSize};
        const int aliasCount = jack_port_get_aliases(port, aliases);
        for (int i = 0; i < aliasCount && i < 2; ++i) source.names.emplace_back(aliases[i]);
        // A hardware port's own name is a bare "system:midi_capture_N"; the bridge that made it
        // gives the device's real name as the last alias.
        const bool physical = (jack_port_flags(port) & JackPortIsPhysical) != 0;
        source.displayName = physical && aliasCount > 0 ? source.names.back() : source.names.front();
        if (!appendSource(std::move(source))) break;
        ++added;
    }
    if (ports != nullptr) jack_free(ports);
    return added;
}

JackMidiInDevices::~JackMidiInDevices() {
    tearDown();
    // Only now off the hub's list: a driver that closed its client meanwhile told us first, so
    // no port is left to unregister through a client already gone.
    if (riding_) JackAudioClient::instance().removeRider(this);
}

void JackMidiInDevices::tearDown() {
    if (!listed_) return;
    std::lock_guard lock(controlMutex_);
    // A notice that arrives from here on finds nothing to move or adopt.
    tornDown_ = true;
    for (int device = 0; device < count(); ++device) {
        slots_[device].started.store(false, std::memory_order_release);
        slots_[device].open = false;
        detach(kOwnHost, device, hostHasLiveClient(kOwnHost));
        detach(kAudioHost, device, hostHasLiveClient(kAudioHost));
    }
    if (hosts_[kAudioHost].client != nullptr) {
        JackAudioClient::instance().stopReading(this);
        hosts_[kAudioHost].client = nullptr;
    }
    closeOwnClient();
}

int JackMidiInDevices::count() const { return count_.load(std::memory_order_acquire); }

int JackMidiInDevices::ownInputDevice() const { return ownInput_; }

bool JackMidiInDevices::hasPort(int device) const { return slots_[device].open || device == ownInputDevice(); }

std::optional<std::string> JackMidiInDevices::productName(int device) const {
    if (device < 0 || device >= count()) return std::nullopt;
    return sources_[device].displayName;
}

const std::vector<std::string>& JackMidiInDevices::namesOf(int device) const {
    static const std::vector<std::string> none;
    return device >= 0 && device < count() ? sources_[device].names : none;
}

std::string JackMidiInDevices::inputPortName(int device) const {
    if (device < 0 || device >= count()) return {};
    const int host = currentHost();
    jack_port_t* port = hosts_[host].ports[device].port.load(std::memory_order_acquire);
    return port != nullptr ? jack_port_name(port) : std::string{};
}

std::string JackMidiInDevices::hostClientName() const {
    if (!listed_) return {};
    jack_client_t* client = hosts_[currentHost()].client;
    return client != nullptr ? std::string(jack_get_client_name(client)) : std::string{};
}

int JackMidiInDevices::currentHost() const {
    return (route_.load(std::memory_order_acquire) & kCurrentIsAudio) != 0 ? kAudioHost : kOwnHost;
}

bool JackMidiInDevices::hostHasLiveClient(int host) const {
    if (hosts_[host].client == nullptr) return false;
    return host != kOwnHost || !serverGone_.load(std::memory_order_acquire);
}

// ---- the clients ----

bool JackMidiInDevices::openOwnClient() {
    Host& own = hosts_[kOwnHost];
    if (own.client != nullptr) return !serverGone_.load(std::memory_order_acquire);
    JackSharedClient& shared = JackSharedClient::instance();
    jack_client_t* client = shared.acquire(JackSharedClient::kMidiRole);
    if (client == nullptr) return false;  // no server (yet)
    own.client = client;
    ownClientName_ = clientName();
    serverGone_.store(false, std::memory_order_release);
    shared.attach(client, JackSharedClient::kMidiRole, &ownReader_);
    return true;
}

void JackMidiInDevices::closeOwnClient() {
    Host& own = hosts_[kOwnHost];
    if (own.client == nullptr) return;
    // The client may stay, held by the audio driver: our ports on it go first. After a server
    // shutdown they cannot be unregistered, and go when the client closes.
    const bool live = hostHasLiveClient(kOwnHost);
    for (int device = 0; device < count(); ++device) detach(kOwnHost, device, live);
    JackSharedClient::instance().release(own.client, JackSharedClient::kMidiRole);
    own.client = nullptr;
}

void JackMidiInDevices::renameOwnClient() {
    // A client cannot be renamed: a new one takes the ports, wired as the old ones were (a
    // session manager restores the rest). The old client goes first; a session switch has
    // closed the windows meanwhile, so the short gap loses nothing anyone plays.
    std::vector<std::vector<std::string>> wired(static_cast<std::size_t>(count()));
    for (int device = 0; device < count(); ++device) {
        if (jack_port_t* port = hosts_[kOwnHost].ports[device].port.load(std::memory_order_acquire); port != nullptr)
            wired[static_cast<std::size_t>(device)] = connectionsOf(kOwnHost, port);
    }
    closeOwnClient();
    if (!openOwnClient()) return;  // reconnect tries again
    for (int device = 0; device < count(); ++device) {
        if (hasPort(device)) attach(kOwnHost, device, false, &wired[static_cast<std::size_t>(device)]);
    }
}

void JackMidiInDevices::adoptAudioClient(jack_client_t* client) {
    Host& audio = hosts_[kAudioHost];
    if (audio.client == client) return;
    // The client we hold already: its cycles read our ports first, before the driver's.
    if (currentHost() == kOwnHost && hostHasLiveClient(kOwnHost) && hosts_[kOwnHost].client == client) return;
    if (audio.client != nullptr) leaveAudioClient(true);  // a driver that replaced another
    audio.client = client;
    if (!JackAudioClient::instance().startReading(this)) {
        audio.client = nullptr;
        return;
    }
    moveTo(kAudioHost);
    // Our own client goes at once: with a server that went away, libjack keeps what it knew of
    // the old one while any client of the process is open.
    closeOwnClient();
}

void JackMidiInDevices::audioClientOpened(jack_client_t* client) {
    std::lock_guard lock(controlMutex_);
    if (!listed_ || tornDown_) return;
    adoptAudioClient(client);
}

void JackMidiInDevices::audioClientClosing(jack_client_t* client, bool serverAlive) {
    std::lock_guard lock(controlMutex_);
    if (!listed_ || tornDown_) return;
    if (!serverAlive && hosts_[kOwnHost].client == client) {
        // The client we share with the driver died with its server: it goes with the driver, so
        // that no client of the old server is open when the driver opens one anew (libjack
        // would carry what it knew of the old server into the new client).
        closeOwnClient();
        forgetSeenSources();
        return;
    }
    if (hosts_[kAudioHost].client != client) return;
    leaveAudioClient(serverAlive);
}

void JackMidiInDevices::leaveAudioClient(bool serverAlive) {
    Host& audio = hosts_[kAudioHost];
    // Back to a client of our own while the driver's still runs, so nothing played meanwhile
    // is lost. Without a server that waits for reconnect.
    if (serverAlive && currentHost() == kAudioHost && openOwnClient()) moveTo(kOwnHost);
    JackAudioClient::instance().stopReading(this);
    for (int device = 0; device < count(); ++device) audio.ports[device].port.store(nullptr, std::memory_order_seq_cst);
    route_.store(routeTo(kOwnHost), std::memory_order_seq_cst);
    audio.client = nullptr;
    if (!serverAlive) forgetSeenSources();
}

void JackMidiInDevices::forgetSeenSources() {
    // A server that comes back is a new graph: its senders may carry the names and even the
    // client ids the old ones had, and each is a new appearance, to be connected once.
    for (int device = 0; device < count(); ++device) slots_[device].sourceSeen.clear();
}

void JackMidiInDevices::reconnect() {
    if (!listed_) return;  // no server when the devices were listed: there are none
    std::lock_guard lock(controlMutex_);
    if (currentHost() == kOwnHost && hosts_[kOwnHost].client != nullptr && serverGone_.load()) {
        // Shared with the driver, it goes when the driver does (audioClientClosing), and the
        // driver that is loaded again opens the next one.
        if (JackAudioClient::instance().current() == hosts_[kOwnHost].client) return;
        // The dead client goes first, and at once: libjack keeps what it knew of the old server
        // for as long as any client of the process is open, and a new client would meet that.
        closeOwnClient();
        forgetSeenSources();
    }
    if (currentHost() == kOwnHost && hostHasLiveClient(kOwnHost) && ownClientName_ != clientName() &&
        JackAudioClient::instance().current() != hosts_[kOwnHost].client) {
        renameOwnClient();
    }
    if (hosts_[currentHost()].client == nullptr) {
        if (jack_client_t* audio = JackAudioClient::instance().current(); audio != nullptr) {
            adoptAudioClient(audio);
        } else if (openOwnClient()) {
            for (int device = 0; device < count(); ++device) {
                if (hasPort(device)) attach(kOwnHost, device, false, nullptr);
            }
        } else {
            return;  // not back yet
        }
    }
    // A sender started since the last look is one more device, after all the others: the
    // numbers documents and windows hold keep naming the same sources.
    Host& host = hosts_[currentHost()];
    listSources(host.client);
    // A source is connected when it appears (its sender started, or started again), never
    // because it is not connected: one the user disconnected stays so.
    for (int device = 0; device < count(); ++device) {
        jack_port_t* port = host.ports[device].port.load(std::memory_order_acquire);
        if (port == nullptr) continue;
        Slot& slot = slots_[device];
        std::string seen = sourceAppearance(host.client, device);
        if (!seen.empty() && seen != slot.sourceSeen && jackAutoConnect() && jack_port_connected(port) == 0) {
            // A sender's port is listed from its registration, but the server refuses to connect
            // it until the sender is active: not seen yet, so the next look tries again.
            if (const int result = connectSource(host.client, device, port); result != 0 && result != EEXIST) continue;
        }
        slot.sourceSeen = std::move(seen);
    }
}

bool JackMidiInDevices::sourcePresent(int device) {
    if (device < 0 || device >= count()) return true;
    std::lock_guard lock(controlMutex_);
    const int host = currentHost();
    if (!slots_[device].open || device == ownInputDevice() || !hostHasLiveClient(host)) return true;
    jack_port_t* port = hosts_[host].ports[device].port.load(std::memory_order_acquire);
    return port == nullptr || jack_port_connected(port) > 0;
}

// ---- ports ----

bool JackMidiInDevices::sourceExists(jack_client_t* client, int device) const {
    const auto& names = sources_[device].names;
    return !names.empty() && jack_port_by_name(client, names.front().c_str()) != nullptr;
}

std::string JackMidiInDevices::sourceAppearance(jack_client_t* client, int device) const {
    if (!sourceExists(client, device)) return {};
    // A sender that restarted between two looks has the same port name but a new client, and
    // the server gives every client it opens a new id.
    const std::string& name = sources_[device].names.front();
    const std::string sender = name.substr(0, name.find(':'));
    char* uuid = jack_get_uuid_for_client_name(client, sender.c_str());
    if (uuid == nullptr) return "present";
    std::string appearance(uuid);
    jack_free(uuid);
    return appearance;
}

int JackMidiInDevices::connectSource(jack_client_t* client, int device, jack_port_t* port) {
    // Only once the sender is there: a connection to a port that is not is an error in the
    // server's log, once a second for as long as it stays away.
    if (!sourceExists(client, device)) return ENOENT;
    return jack_connect(client, sources_[device].names.front().c_str(), jack_port_name(port));
}

std::vector<std::string> JackMidiInDevices::connectionsOf(int host, jack_port_t* port) const {
    std::vector<std::string> names;
    if (const char** wired = jack_port_get_all_connections(hosts_[host].client, port); wired != nullptr) {
        for (const char** name = wired; *name != nullptr; ++name) names.emplace_back(*name);
        jack_free(wired);
    }
    return names;
}

bool JackMidiInDevices::attach(int host, int device, bool mustConnect, const std::vector<std::string>* wiredTo) {
    Host& h = hosts_[host];
    const std::string shortName = device == ownInputDevice() ? "midi_in" : "midi_in_" + std::to_string(device + 1);
    jack_port_t* port = jack_port_register(h.client, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port == nullptr) return false;
    setPrettyName(h.client, port, device == ownInputDevice() ? "Midi in" : "Midi in: " + sources_[device].displayName);
    std::string appearance = sourceAppearance(h.client, device);
    if (mustConnect && appearance.empty() && device != ownInputDevice()) {
        clearPrettyName(h.client, port);
        jack_port_unregister(h.client, port);
        return false;
    }
    if (wiredTo != nullptr) {
        // The port that replaces another keeps its connections, whoever made them (or broke
        // the source's). What was seen of the source stays as the old port's looks left it: a
        // sender that appeared since is connected by the next look, not taken as seen here.
        for (const std::string& name : *wiredTo) jack_connect(h.client, name.c_str(), jack_port_name(port));
    } else {
        const int connected = jackAutoConnect() ? connectSource(h.client, device, port) : 0;
        if (mustConnect && connected != 0 && connected != EEXIST) {
            clearPrettyName(h.client, port);
            jack_port_unregister(h.client, port);
            return false;
        }
        // A connection refused (a sender not active yet) leaves the source unseen, to be tried again.
        slots_[device].sourceSeen = connected == 0 || connected == EEXIST ? std::move(appearance) : std::string{};
    }
    h.ports[device].decoder.reset();
    h.ports[device].port.store(port, std::memory_order_seq_cst);
    return true;
}

void JackMidiInDevices::detach(int host, int device, bool unregister) {
    Host& h = hosts_[host];
    jack_port_t* port = h.ports[device].port.exchange(nullptr, std::memory_order_seq_cst);
    if (port == nullptr) return;
    waitForCycleToLeave(h);
    // Unregistering removes the port's connections too.
    if (unregister) {
        clearPrettyName(h.client, port);
        jack_port_unregister(h.client, port);
    }
}

void JackMidiInDevices::moveTo(int host) {
    const int from = currentHost();
    if (from == host) return;
    const bool fromLive = hostHasLiveClient(from);
    // Both hosts on one client (the driver's client is the one we come to hold, or the other way
    // round): the ports stay, only who reads them changes hands, by the same rule.
    const bool sameClient = fromLive && hosts_[host].client == hosts_[from].client;
    for (int device = 0; device < count(); ++device) {
        if (!hasPort(device)) continue;
        // From a live client the new port is wired as the old one is; after the server came
        // back every source is a new appearance.
        jack_port_t* old = fromLive ? hosts_[from].ports[device].port.load(std::memory_order_acquire) : nullptr;
        if (sameClient && old != nullptr) {
            hosts_[host].ports[device].decoder.reset();
            hosts_[host].ports[device].port.store(old, std::memory_order_seq_cst);
            continue;
        }
        const std::vector<std::string> wired = old != nullptr ? connectionsOf(from, old) : std::vector<std::string>{};
        attach(host, device, false, old != nullptr ? &wired : nullptr);
    }
    if (fromLive) {
        // The new ports are connected: every cycle that starts two periods from now fills them.
        // The old client reads on, and in its first cycle from then on it hands over: it reads
        // that cycle, then names the next one as the new client's first. Each cycle is read by
        // one client, and all the old one read comes before anything the new one reads.
        jack_client_t* client = hosts_[host].client;
        const jack_nframes_t period = jack_get_buffer_size(client);
        const jack_nframes_t switchAt = jack_frame_time(client) + 2 * period;
        route_.store(routeTo(from) | kMoving | switchAt, std::memory_order_seq_cst);
        // These wait for cycles to run, not for one to leave: a client whose server stopped runs
        // no more, so each gives up at its deadline. Giving up frees nothing: the old ports go
        // below only once no cycle is inside them (waitForCycleToLeave); at worst a message
        // played during the hand-over is lost.
        const auto waitFor = [](auto done) {
            waitUntil(done, deadlineIn(std::chrono::seconds(1)), std::chrono::milliseconds(1));
        };
        waitFor([this] { return (route_.load(std::memory_order_acquire) & kHandedOver) != 0; });
        const std::uint64_t route = route_.load(std::memory_order_acquire);
        if ((route & kHandedOver) != 0) {
            // Once the new client is past the hand-over, it may read every cycle.
            waitFor([&] {
                const auto seen = FrameStamp::fromPacked(hosts_[host].lastCycle.load(std::memory_order_acquire));
                return seen.hasFrame() && notBefore(seen.frame(), static_cast<std::uint32_t>(route));
            });
        }
    }
    route_.store(routeTo(host), std::memory_order_seq_cst);
    const bool unregister = !sameClient && hostHasLiveClient(from);
    for (int device = 0; device < count(); ++device) detach(from, device, unregister);
}

std::unique_ptr<OpenMidiIn> JackMidiInDevices::open(int device, MidiInCallback callback, void* context) {
    if (device < 0 || device >= count() || callback == nullptr) return nullptr;
    std::lock_guard lock(controlMutex_);
    const int host = currentHost();
    if (!hostHasLiveClient(host)) return nullptr;
    Slot& slot = slots_[device];
    if (slot.open) return nullptr;  // already open
    slot.callback = callback;
    slot.context = context;
    slot.started.store(false, std::memory_order_relaxed);
    if (device != ownInputDevice() && !attach(host, device, true, nullptr)) return nullptr;
    slot.open = true;
    return std::make_unique<Connection>(*this, device);
}

void JackMidiInDevices::close(int device) {
    std::lock_guard lock(controlMutex_);
    Slot& slot = slots_[device];
    slot.started.store(false, std::memory_order_release);
    slot.open = false;
    if (device == ownInputDevice()) {
        // Its port stays for whoever wired it; no cycle that saw it started is left to call back.
        waitForCycleToLeave(hosts_[kOwnHost]);
        waitForCycleToLeave(hosts_[kAudioHost]);
        return;
    }
    detach(kOwnHost, device, hostHasLiveClient(kOwnHost));
    detach(kAudioHost, device, hostHasLiveClient(kAudioHost));
}

void JackMidiInDevices::waitForCycleToLeave(Host& host) {
    // The port was taken away (seq_cst) before the wait: a cycle that starts later cannot see it,
    // so only one that is inside now may still hold it. Such a cycle reads ports and queues
    // messages, which cannot stall, so it is waited for however long a busy machine keeps it:
    // the port is unregistered (or the client closed) only once no cycle can touch it.
    host.cycles.waitForBoundedPasses();
}

// ---- the process threads ----

void JackMidiInDevices::OwnReader::cycle(jack_nframes_t frames) { owner_.readHost(kOwnHost, frames); }

void JackMidiInDevices::readCycle(jack_nframes_t frames) { readHost(kAudioHost, frames); }

void JackMidiInDevices::readHost(int host, jack_nframes_t frames) {
    Host& h = hosts_[host];
    const HandOverGate::Inside inside(h.cycles);
    const jack_nframes_t cycleStart = jack_last_frame_time(h.client);
    std::uint64_t route = route_.load(std::memory_order_seq_cst);
    if (reads(route, host, cycleStart)) {
        // The cycle's events of every port, merged by frame: an instance's queue lets a message
        // go only once its frame is due, so one at frame 200 of one port delivered before one
        // at frame 50 of another would hold that one back by 150 frames. Equal frames keep the
        // order of the ports.
        const int deviceCount = count();
        for (int device = 0; device < deviceCount; ++device) {
            HostPort& port = h.ports[device];
            jack_port_t* jackPort = port.port.load(std::memory_order_seq_cst);
            port.hasNext = false;
            if (jackPort != nullptr) beginPort(slots_[device], port, jackPort, frames);
        }
        while (true) {
            int earliest = -1;
            for (int device = 0; device < deviceCount; ++device) {
                const HostPort& port = h.ports[device];
                if (port.hasNext && (earliest < 0 || port.next.time < h.ports[earliest].next.time)) earliest = device;
            }
            if (earliest < 0) break;
            HostPort& port = h.ports[earliest];
            const Slot& slot = slots_[earliest];
            const FrameStamp stamp = FrameStamp::at(cycleStart + port.next.time);
            port.decoder.push(port.next.buffer, port.next.size, [&slot, stamp](std::uint32_t message) {
                slot.callback(kMimData, slot.context, message, stamp);
            });
            takeNextEvent(port);
        }
    }
    // The current client hands over in its first cycle from the switch on, once it has read it.
    const bool current = ((route & kCurrentIsAudio) != 0 ? kAudioHost : kOwnHost) == host;
    if (current && (route & (kMoving | kHandedOver)) == kMoving &&
        notBefore(cycleStart, static_cast<std::uint32_t>(route))) {
        const std::uint64_t handedOver = (route & ~std::uint64_t{0xFFFFFFFF}) | kHandedOver | (cycleStart + frames);
        route_.compare_exchange_strong(route, handedOver, std::memory_order_seq_cst);
    }
    // After the reading: whoever waits for this cycle knows it is done with.
    h.lastCycle.store(FrameStamp::at(cycleStart).packed(), std::memory_order_release);
}

void JackMidiInDevices::beginPort(const Slot& slot, HostPort& port, jack_port_t* jackPort, jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(jackPort, frames);
    if (buffer == nullptr || !slot.started.load(std::memory_order_acquire)) return;
    port.buffer = buffer;
    port.eventCount = jack_midi_get_event_count(buffer);
    port.nextIndex = 0;
    takeNextEvent(port);
}

void JackMidiInDevices::takeNextEvent(HostPort& port) {
    port.hasNext = false;
    while (!port.hasNext && port.nextIndex < port.eventCount) {
        port.hasNext = jack_midi_event_get(&port.next, port.buffer, port.nextIndex++) == 0;
    }
}

void JackMidiInDevices::OwnReader::serverShutdown() { owner_.serverGone_.store(true); }

}  // namespace platform
