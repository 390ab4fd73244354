#pragma once

#include <string>
#include <utility>

namespace platform {

// The one name every JACK and ALSA sequencer client of this program carries: "Tarvessa", or the
// client id a session manager gave us. Set once at start-up, before any client opens and before
// any other thread runs; read-only after that.
inline std::string& clientNameStorage() {
    static std::string name = "Tarvessa";
    return name;
}

inline const std::string& clientName() { return clientNameStorage(); }

inline void setClientName(std::string name) { clientNameStorage() = std::move(name); }

}  // namespace platform
