/*
 * Translates between the text values of the profile's settings section and AudioSettings. Reading
 * falls back to a default value by value, so one bad entry does not spoil the others. Writing
 * collects its edits and applies them in a single call.
 */
#include "app/SavedSettings.h"

#include "app/ParseNumber.h"

#include <vector>

namespace settings {
namespace {

template <typename Number>
Number readNumber(const platform::RegistryStore& profile, const char* name, Number absent) {
    const auto text = profile.readText(kSection, name);
    if (!text) return absent;
    // Text that is not wholly a number, such as "12ms", counts as absent.
    return parseNumber<Number>(*text).value_or(absent);
}

}  // namespace

std::unique_ptr<platform::RegistryStore> openProfile() {
    return platform::openUserProfileStore(kRegistryKey, kApplicationName);
}

AudioSettings readAudioSettings(const platform::RegistryStore& profile) {
    AudioSettings saved;
    saved.protocol = profile.readText(kSection, "protocol").value_or("");
    saved.driver = profile.readText(kSection, "driver").value_or("");
    saved.latency = readNumber<int>(profile, "latency", -1);
    saved.sampleRate = readNumber<std::uint32_t>(profile, "srate", 0);
    const int knobMode = readNumber<int>(profile, "knobmode", 0);
    saved.knobMode = isKnobMode(knobMode) ? knobMode : 0;
    // Any number but 0 means on, and so does unreadable text, through the default of 1.
    saved.autoConnect = readNumber<int>(profile, "autoconnect", 1) != 0;
    // Other numbers leave the optional empty, which keeps "not asked" apart from a plain 0.
    if (const int isolation = readNumber<int>(profile, "isolation", -1); isolation == 0 || isolation == 1)
        saved.isolation = isolation == 1;
    return saved;
}

platform::StoreStatus writeAudioSettings(platform::RegistryStore& profile, const AudioSettings& saved) {
    using platform::StoreEdit;
    std::vector<StoreEdit> edits;
    // Without both names these four keys get no edit at all, rather than being overwritten with
    // blanks and defaults.
    if (!saved.protocol.empty() && !saved.driver.empty()) {
        edits.push_back(StoreEdit::write(kSection, "protocol", saved.protocol));
        edits.push_back(StoreEdit::write(kSection, "driver", saved.driver));
        edits.push_back(StoreEdit::write(kSection, "latency", std::to_string(saved.latency)));
        edits.push_back(StoreEdit::write(kSection, "srate", std::to_string(saved.sampleRate)));
    }
    edits.push_back(StoreEdit::write(kSection, "knobmode", std::to_string(saved.knobMode)));
    return profile.apply(edits);
}

}  // namespace settings
