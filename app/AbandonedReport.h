#pragma once
// The last word of a run that had to give an instrument up (see
// Application::abandonedInstruments): one line per instrument on `err`. True when there was any.

#include "engine/Application.h"

#include <ostream>

inline bool reportAbandonedInstruments(const Application& engine, std::ostream& err) {
    for (const Application::Abandoned& abandoned : engine.abandonedInstruments()) {
        err << "tarvessa: the instrument \"" << abandoned.instrument << "\" did not return"
            << (abandoned.call.empty() ? std::string() : " from " + abandoned.call) << " and was abandoned\n";
    }
    return !engine.abandonedInstruments().empty();
}
