#pragma once

#include <atomic>

namespace platform {

// Whether our JACK clients wire themselves up: outputs to the physical playback ports, inputs to
// the capture ports, MIDI sources to their ports. Off in a session, whose manager restores the
// connections the user made and would otherwise find ours added on every start. Set on the UI
// thread before a client opens; an atomic, since a client's reconnect runs on other threads.
inline std::atomic<bool>& autoConnectStorage() {
    static std::atomic<bool> on{true};
    return on;
}

inline bool autoConnect() { return autoConnectStorage().load(std::memory_order_acquire); }

inline void setAutoConnect(bool on) { autoConnectStorage().store(on, std::memory_order_release); }

}  // namespace platform
