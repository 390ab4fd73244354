#pragma once
// The per-user profile and the audio settings it keeps in section "Settings", each with its
// default and its check. Both front ends read them here: the windows at start (and write them
// back at exit), the player without windows where its command line leaves a value out (it never
// writes them).

#include "platform/RegistryStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace settings {

// The profile's organisation and application: $XDG_CONFIG_HOME/Belcano/Tarvessa.conf. Users'
// files and the desktop's view of the program depend on these names.
inline constexpr char kRegistryKey[] = "Belcano";
inline constexpr char kApplicationName[] = "Tarvessa";
inline constexpr char kSection[] = "Settings";

// The editors' knob modes: 0 circular, 1 circular relative, 2 linear.
inline constexpr int kKnobModeCount = 3;
constexpr bool isKnobMode(int mode) { return mode >= 0 && mode < kKnobModeCount; }

struct AudioSettings {
    std::string protocol;          // empty: none saved
    std::string driver;            // empty: none saved
    int latency = -1;              // sample frames; applied when above 0
    std::uint32_t sampleRate = 0;  // Hz; applied when above 0
    int knobMode = 0;              // always applied
    // "autoconnect" 0: no JACK port is connected by the program; read only, the user sets it.
    bool autoConnect = true;
    // "isolation" 1: each instrument in a process of its own; 0: inside the program; absent or
    // anything else: the program's default. Read only, the user sets it.
    std::optional<bool> isolation = std::nullopt;
};

std::unique_ptr<platform::RegistryStore> openProfile();

// What the profile holds; a value that is absent or unreadable is its default, and so is a knob
// mode the editors do not know (a plug-in must never be sent one).
AudioSettings readAudioSettings(const platform::RegistryStore& profile);

// Writes the knob mode, and the protocol, driver, latency and rate only when a protocol and a
// driver are given, in one change.
platform::StoreStatus writeAudioSettings(platform::RegistryStore& profile, const AudioSettings& saved);

}  // namespace settings
