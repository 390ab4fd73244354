#pragma once

#include <string>
#include <utility>

namespace platform {

// The one name every JACK and ALSA sequencer client of this program carries: "Tarvessa", or the
// client id a session manager gave us. Set on the UI thread while no client of ours is open (at
// start-up, or while a session switch has closed them) and read there when a client opens.
inline std::string& clientNameStorage() {
    static std::string name = "Tarvessa";
    return name;
}

inline const std::string& clientName() { return clientNameStorage(); }

inline void setClientName(std::string name) { clientNameStorage() = std::move(name); }

}  // namespace platform
