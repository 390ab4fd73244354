#pragma once
// Whether each instrument's plug-in runs in a process of its own (instrument/isolation/), as
// asked: on the command line (--isolated, --in-process), which wins, or in the profile
// ("isolation" under [Settings], 1 or 0). Asked nowhere, the engine keeps its own default.

#include <optional>

enum class IsolationChoice { Unasked, Isolated, InProcess };

constexpr std::optional<bool> requestedIsolation(IsolationChoice commandLine, std::optional<bool> profile) {
    switch (commandLine) {
    case IsolationChoice::Isolated: return true;
    case IsolationChoice::InProcess: return false;
    case IsolationChoice::Unasked: break;
    }
    return profile;
}
