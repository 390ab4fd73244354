/*
 * Keeps riders in two independent places: a mutex-guarded list that gets the open and close
 * notices, and a fixed table of atomic slots that the process callback walks without a lock. The
 * client pointer is set before riders hear of an opening and cleared only after they have heard of
 * a closing, so cycles still reach them while they move off.
 */
#include "platform/jack/JackAudioClient.h"

#include <algorithm>

namespace platform {
namespace {

std::atomic<bool> autoConnect{true};

}  // namespace

void setJackAutoConnect(bool on) { autoConnect.store(on, std::memory_order_relaxed); }

bool jackAutoConnect() { return autoConnect.load(std::memory_order_relaxed); }

JackAudioClient& JackAudioClient::instance() {
    static JackAudioClient hub;
    return hub;
}

void JackAudioClient::addRider(JackClientRider* rider) {
    std::lock_guard lock(ridersMutex_);
    riders_.push_back(rider);
}

void JackAudioClient::removeRider(JackClientRider* rider) {
    std::lock_guard lock(ridersMutex_);
    std::erase(riders_, rider);
}

bool JackAudioClient::startReading(JackClientRider* rider) {
    // A rider already in the table keeps its one slot, so a repeated call does not make it read
    // twice per cycle.
    for (auto& slot : readers_) {
        if (slot.load(std::memory_order_relaxed) == rider) return true;
    }
    for (auto& slot : readers_) {
        // Set anew for each slot, because a failed exchange overwrites it with the slot's
        // occupant.
        JackClientRider* empty = nullptr;
        if (slot.compare_exchange_strong(empty, rider, std::memory_order_seq_cst)) return true;
    }
    return false;
}

void JackAudioClient::stopReading(JackClientRider* rider) {
    bool found = false;
    for (auto& slot : readers_) {
        JackClientRider* expected = rider;
        found |= slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
    // The rider left the table (seq_cst) before the wait: a cycle that begins later cannot reach
    // it, so only one already inside may, and that one is waited for.
    if (found) readerCycles_.waitForBoundedPasses();
}

void JackAudioClient::setRenderDelay(std::int32_t frames) {
    frames = std::max(frames, std::int32_t{0});
    // Negative delays were clamped to 0, so going from 0 to -5 counts as no change and leaves the
    // server alone.
    if (renderDelay_.exchange(frames, std::memory_order_acq_rel) == frames) return;
    // Under the notices' lock: the driver cannot close the client meanwhile.
    std::lock_guard lock(ridersMutex_);
    if (jack_client_t* client = audioClient_.load(std::memory_order_acquire); client != nullptr)
        jack_recompute_total_latencies(client);
}

void JackAudioClient::opened(jack_client_t* client) {
    std::lock_guard lock(ridersMutex_);
    audioClient_.store(client, std::memory_order_release);
    for (JackClientRider* rider : riders_) rider->audioClientOpened(client);
}

void JackAudioClient::closing(jack_client_t* client, bool serverAlive) {
    std::lock_guard lock(ridersMutex_);
    // When a newer client has already taken over, the old one closes without notice and the riders
    // stay where they are.
    if (audioClient_.load(std::memory_order_relaxed) != client) return;
    for (JackClientRider* rider : riders_) rider->audioClientClosing(client, serverAlive);
    audioClient_.store(nullptr, std::memory_order_release);
}

}  // namespace platform
