#include "platform/jack/JackSharedClient.h"

#include "platform/ClientName.h"

#include <algorithm>

namespace platform {

JackSharedClient& JackSharedClient::instance() {
    static JackSharedClient shared;
    return shared;
}

bool JackSharedClient::canShare(const Client& client, Role role) const {
    return !client.serverGone.load(std::memory_order_acquire) && !client.abandoned && client.name == clientName() &&
           !client.taken[role];
}

JackSharedClient::Client* JackSharedClient::find(jack_client_t* client) {
    for (const auto& each : clients_) {
        if (each->client == client) return each.get();
    }
    return nullptr;
}

jack_client_t* JackSharedClient::acquire(Role role) {
    std::lock_guard lock(mutex_);
    Client* chosen = current_ != nullptr && canShare(*current_, role) ? current_ : nullptr;
    if (chosen == nullptr) {
        chosen = open();
        if (chosen == nullptr) return nullptr;
        // A client only taken in this role stays the one to share; a dead or misnamed one does not.
        const bool roleTaken = current_ != nullptr && !current_->serverGone.load(std::memory_order_acquire) &&
                               !current_->abandoned && current_->name == clientName();
        if (!roleTaken) current_ = chosen;
    }
    chosen->taken[role] = true;
    return chosen->client;
}

void JackSharedClient::attach(jack_client_t* client, Role role, JackClientHolder* holder) {
    std::lock_guard lock(mutex_);
    if (Client* record = find(client); record != nullptr && record->taken[role])
        record->holders[role].store(holder, std::memory_order_seq_cst);
}

JackSharedClient::Client* JackSharedClient::open() {
    auto record = std::make_unique<Client>();
    record->name = clientName();
    jack_status_t status{};
    record->client = jack_client_open(record->name.c_str(), JackNoStartServer, &status);
    if (record->client == nullptr) return nullptr;
    void* self = record.get();
    if (jack_set_process_callback(record->client, &JackSharedClient::process, self) != 0 ||
        jack_set_buffer_size_callback(record->client, &JackSharedClient::bufferSize, self) != 0 ||
        jack_set_latency_callback(record->client, &JackSharedClient::latency, self) != 0 ||
        jack_set_port_connect_callback(record->client, &JackSharedClient::portConnect, self) != 0) {
        jack_client_close(record->client);
        return nullptr;
    }
    jack_on_info_shutdown(record->client, &JackSharedClient::shutdown, self);
    if (jack_activate(record->client) != 0) {
        jack_client_close(record->client);
        return nullptr;
    }
    clients_.push_back(std::move(record));
    return clients_.back().get();
}

void JackSharedClient::detach(jack_client_t* client, Role role) {
    std::lock_guard lock(mutex_);
    if (Client* record = find(client); record != nullptr && record->taken[role]) detachLocked(*record, role);
}

void JackSharedClient::detachLocked(Client& record, Role role) {
    record.holders[role].store(nullptr, std::memory_order_seq_cst);
    // Taken away (seq_cst) before the waits: a cycle or a notification that begins later
    // cannot reach the holder, and one already reaching it is waited out.
    if (role == kMidiRole) {
        record.cycles[role].waitForBoundedPasses();
    } else if (!record.cycles[role].waitForLeave(deadlineIn(kStuckWait))) {
        // The driver's cycle is stuck in an instrument: the client is left to the holders it has,
        // never handed out again; with none it closes, which ends the stuck thread as before.
        record.abandoned = true;
    }
    { const std::lock_guard waitOut(record.notifying); }
}

void JackSharedClient::release(jack_client_t* client, Role role) {
    std::lock_guard lock(mutex_);
    Client* record = find(client);
    if (record == nullptr || !record->taken[role]) return;
    detachLocked(*record, role);
    record->taken[role] = false;
    if (record->taken[kMidiRole] || record->taken[kAudioRole]) return;
    // Closing also deactivates; after a server shutdown it only frees our side of it.
    jack_client_close(record->client);
    if (current_ == record) current_ = nullptr;
    std::erase_if(clients_, [record](const auto& each) { return each.get() == record; });
}

// ---- callbacks ----

int JackSharedClient::process(jack_nframes_t frames, void* client) {
    Client& record = *static_cast<Client*>(client);
    // MIDI first: what arrived in the period reaches the instruments before it is rendered.
    for (int role = kMidiRole; role <= kAudioRole; ++role) {
        const HandOverGate::Inside inside(record.cycles[role]);
        if (JackClientHolder* holder = record.holders[role].load(std::memory_order_seq_cst); holder != nullptr)
            holder->cycle(frames);
    }
    return 0;
}

int JackSharedClient::bufferSize(jack_nframes_t frames, void* client) {
    Client& record = *static_cast<Client*>(client);
    const std::lock_guard lock(record.notifying);
    for (auto& slot : record.holders) {
        if (JackClientHolder* holder = slot.load(std::memory_order_seq_cst); holder != nullptr)
            holder->bufferSizeChanged(frames);
    }
    return 0;
}

void JackSharedClient::latency(jack_latency_callback_mode_t mode, void* client) {
    Client& record = *static_cast<Client*>(client);
    const std::lock_guard lock(record.notifying);
    for (auto& slot : record.holders) {
        if (JackClientHolder* holder = slot.load(std::memory_order_seq_cst); holder != nullptr) holder->latency(mode);
    }
}

void JackSharedClient::portConnect(jack_port_id_t /*a*/, jack_port_id_t /*b*/, int /*connected*/, void* client) {
    Client& record = *static_cast<Client*>(client);
    const std::lock_guard lock(record.notifying);
    for (auto& slot : record.holders) {
        if (JackClientHolder* holder = slot.load(std::memory_order_seq_cst); holder != nullptr)
            holder->connectionsChanged();
    }
}

void JackSharedClient::shutdown(jack_status_t /*code*/, const char* /*reason*/, void* client) {
    Client& record = *static_cast<Client*>(client);
    record.serverGone.store(true, std::memory_order_release);
    const std::lock_guard lock(record.notifying);
    for (auto& slot : record.holders) {
        if (JackClientHolder* holder = slot.load(std::memory_order_seq_cst); holder != nullptr)
            holder->serverShutdown();
    }
}

}  // namespace platform
