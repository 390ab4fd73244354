#include "JackMidiInDevices.h"

#include <jack/midiport.h>

#include <cerrno>
#include <thread>

namespace platform {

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

JackMidiInDevices::JackMidiInDevices(const std::string& clientName) : clientName_(clientName) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) return;

    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    const int nameSize = jack_port_name_size();
    std::vector<char> aliasBuffers(2 * static_cast<std::size_t>(nameSize));
    for (const char** name = ports; name != nullptr && *name != nullptr; ++name) {
        jack_port_t* port = jack_port_by_name(client_, *name);
        if (port == nullptr || jack_port_is_mine(client_, port)) continue;
        Source source;
        source.names.emplace_back(*name);
        char* aliases[2] = {aliasBuffers.data(), aliasBuffers.data() + nameSize};
        const int aliasCount = jack_port_get_aliases(port, aliases);
        for (int i = 0; i < aliasCount && i < 2; ++i) source.names.emplace_back(aliases[i]);
        // A hardware port's own name is a bare "system:midi_capture_N"; the bridge that made it
        // gives the device's real name as the last alias.
        const bool physical = (jack_port_flags(port) & JackPortIsPhysical) != 0;
        source.displayName = physical && aliasCount > 0 ? source.names.back() : source.names.front();
        sources_.push_back(std::move(source));
    }
    if (ports != nullptr) jack_free(ports);

    if (sources_.empty()) {
        jack_client_close(client_);
        client_ = nullptr;
        return;
    }
    slots_ = std::make_unique<Slot[]>(sources_.size());
    if (!activate(client_)) {
        jack_client_close(client_);
        client_ = nullptr;
        sources_.clear();
    }
}

bool JackMidiInDevices::activate(jack_client_t* client) {
    jack_set_process_callback(client, &JackMidiInDevices::process, this);
    jack_on_shutdown(client, &JackMidiInDevices::serverShutdown, this);
    return jack_activate(client) == 0;
}

void JackMidiInDevices::reconnect() {
    if (sources_.empty()) return;  // no server when the devices were listed: there are none
    if (serverGone_.load() && !reopenClient()) return;
    for (int device = 0; device < count(); ++device) {
        jack_port_t* port = slots_[device].port.load(std::memory_order_acquire);
        if (port == nullptr || jack_port_connected(port) > 0) continue;
        // Fails quietly while the sender is not back.
        jack_connect(client_, sources_[device].names.front().c_str(), jack_port_name(port));
    }
}

bool JackMidiInDevices::reopenClient() {
    if (client_ != nullptr) {
        // The dead client goes first, and at once: libjack keeps what it knew of the old server
        // for as long as any client of the process is open, and a new client would meet that.
        // It runs no process callback any more; its ports go with it.
        for (int device = 0; device < count(); ++device) {
            if (slots_[device].port.exchange(nullptr, std::memory_order_seq_cst) != nullptr) reopen_.push_back(device);
        }
        waitForProcessToLeave();
        jack_client_close(client_);
        client_ = nullptr;
    }
    jack_status_t status{};
    client_ = jack_client_open(clientName_.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) return false;  // not back yet
    serverGone_.store(false);
    if (!activate(client_)) {
        serverGone_.store(true);  // tried again at the next call
        return false;
    }
    std::vector<int> open;
    open.swap(reopen_);
    for (const int device : open) {
        Slot& slot = slots_[device];
        jack_port_t* port = registerInputPort(device);
        if (port == nullptr) continue;  // the device stays silent until it is opened again
        slot.decoder.reset();
        slot.port.store(port, std::memory_order_release);
    }
    return true;
}

JackMidiInDevices::~JackMidiInDevices() {
    if (client_ == nullptr) return;
    for (int device = 0; device < count(); ++device) close(device);
    // Deactivating waits for a running process callback to return.
    jack_deactivate(client_);
    jack_client_close(client_);
}

int JackMidiInDevices::count() const { return static_cast<int>(sources_.size()); }

std::optional<std::string> JackMidiInDevices::productName(int device) const {
    if (device < 0 || device >= count()) return std::nullopt;
    return sources_[device].displayName;
}

const std::vector<std::string>& JackMidiInDevices::namesOf(int device) const { return sources_.at(device).names; }

std::string JackMidiInDevices::inputPortName(int device) const {
    if (device < 0 || device >= count()) return {};
    jack_port_t* port = slots_[device].port.load(std::memory_order_acquire);
    return port != nullptr ? jack_port_name(port) : std::string{};
}

std::unique_ptr<OpenMidiIn> JackMidiInDevices::open(int device, MidiInCallback callback, void* context) {
    if (client_ == nullptr || serverGone_.load() || device < 0 || device >= count() || callback == nullptr) {
        return nullptr;
    }
    Slot& slot = slots_[device];
    if (slot.port.load(std::memory_order_relaxed) != nullptr) return nullptr;  // already open

    jack_port_t* port = registerInputPort(device);
    if (port == nullptr) return nullptr;
    const int connected = jack_connect(client_, sources_[device].names.front().c_str(), jack_port_name(port));
    if (connected != 0 && connected != EEXIST) {
        jack_port_unregister(client_, port);
        return nullptr;
    }
    slot.callback = callback;
    slot.context = context;
    slot.decoder.reset();
    slot.started.store(false, std::memory_order_relaxed);
    slot.port.store(port, std::memory_order_release);
    return std::make_unique<Connection>(*this, device);
}

jack_port_t* JackMidiInDevices::registerInputPort(int device) {
    const std::string shortName = "midi_in_" + std::to_string(device + 1);
    return jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
}

void JackMidiInDevices::close(int device) {
    std::erase(reopen_, device);  // closed while the server was away: it stays closed
    Slot& slot = slots_[device];
    slot.started.store(false, std::memory_order_release);
    jack_port_t* port = slot.port.exchange(nullptr, std::memory_order_seq_cst);
    if (port == nullptr) return;
    waitForProcessToLeave();
    // Unregistering removes the port's connections too.
    jack_port_unregister(client_, port);
}

void JackMidiInDevices::waitForProcessToLeave() const {
    // The port was taken away (seq_cst) before this load: a process callback that starts later
    // cannot see it, so only one that is inside now may still hold it.
    const std::uint64_t epoch = processEpoch_.load(std::memory_order_seq_cst);
    if (epoch % 2 == 0) return;
    while (processEpoch_.load(std::memory_order_seq_cst) == epoch) std::this_thread::yield();
}

int JackMidiInDevices::process(jack_nframes_t frames, void* self) {
    auto& devices = *static_cast<JackMidiInDevices*>(self);
    devices.processEpoch_.fetch_add(1, std::memory_order_seq_cst);
    const int deviceCount = devices.count();
    for (int device = 0; device < deviceCount; ++device) {
        Slot& slot = devices.slots_[device];
        jack_port_t* port = slot.port.load(std::memory_order_seq_cst);
        if (port != nullptr) devices.readSlot(slot, port, frames);
    }
    devices.processEpoch_.fetch_add(1, std::memory_order_seq_cst);
    return 0;
}

void JackMidiInDevices::readSlot(Slot& slot, jack_port_t* port, jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(port, frames);
    if (buffer == nullptr || !slot.started.load(std::memory_order_acquire)) return;
    const jack_nframes_t eventCount = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < eventCount; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        slot.decoder.push(event.buffer, event.size,
                          [&slot](std::uint32_t message) { slot.callback(kMimData, slot.context, message); });
    }
}

void JackMidiInDevices::serverShutdown(void* self) {
    static_cast<JackMidiInDevices*>(self)->serverGone_.store(true);
}

}  // namespace platform
