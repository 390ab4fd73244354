#pragma once
// Whether each instrument's plug-in runs in a process of its own (instrument/isolation/), as
// asked: on the command line (--isolated, --in-process), which wins, or in the profile
// ("isolation" under [Settings], 1 or 0). Asked nowhere, every instrument but the bundled one
// runs in a process of its own: a third party's crash or hang then takes only its own window,
// while the bundled instrument is ours and costs a process nothing to spare. Asked for
// isolation, the bundled one goes into a process of its own too.

#include "instrument/InstrumentCatalogue.h"

#include <optional>
#include <string_view>

enum class IsolationChoice { Unasked, Isolated, InProcess };

// The bundled instrument's name in the catalogue.
inline constexpr std::string_view kBundledInstrument = "Tarvessa";

constexpr std::optional<bool> requestedIsolation(IsolationChoice commandLine, std::optional<bool> profile) {
    switch (commandLine) {
    case IsolationChoice::Isolated: return true;
    case IsolationChoice::InProcess: return false;
    case IsolationChoice::Unasked: break;
    }
    return profile;
}

// Where the instruments run, all choices taken together.
struct IsolationPlan {
    bool isolated = false;
    // An instrument that stays in the program even so; empty: none.
    std::string_view inProcess;

    bool isolates(std::string_view instrument) const {
        return isolated && (inProcess.empty() || !instrumentNamesEqual(instrument, inProcess));
    }
};

constexpr IsolationPlan isolationPlan(IsolationChoice commandLine, std::optional<bool> profile) {
    if (const auto asked = requestedIsolation(commandLine, profile)) return {*asked, {}};
    return {true, kBundledInstrument};
}
