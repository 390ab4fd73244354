#include "app/window/StuckRenderWatch.h"

#include "engine/Application.h"
#include "instrument/PluginCalls.h"
#include "instrument/VstInstrument.h"

#include <algorithm>

StuckRenderWatch::Stuck StuckRenderWatch::look(const Application& engine, std::chrono::steady_clock::time_point now) {
    std::vector<Seen> seen;
    Stuck stuck;
    for (int slot = 0; slot <= engine.getHighestSlot(); ++slot) {
        // Only an instance in this process can hold the audio thread: an isolated one is waited
        // for a share of a period at most, and its child's hang is the window's failure notice.
        const VstInstrument* instance = engine.getInstrument(slot);
        if (instance == nullptr) continue;
        // The name's own characters are the key the plug-in calls are recorded under.
        const char* key = instance->name().c_str();
        std::string what;
        const std::uint64_t call = plugincalls::renderCallOf(key, &what);
        if (call == 0) continue;
        // The same call as last time keeps its start; any other call starts now.
        const auto earlier = std::find_if(seen_.begin(), seen_.end(),
                                          [&](const Seen& s) { return s.instrument == key && s.call == call; });
        const auto since = earlier != seen_.end() ? earlier->since : now;
        seen.push_back({key, call, since});
        if (stuck.instrument.empty() && now - since >= kStuckAfter) stuck = {instance->name(), what, false};
    }
    seen_ = std::move(seen);
    // Closing the window of a stuck instrument gives it up; the audio thread is still inside it.
    if (stuck.instrument.empty() && !engine.abandonedInstruments().empty()) {
        const Application::Abandoned& first = engine.abandonedInstruments().front();
        stuck = {first.instrument, first.call, true};
    }
    return stuck;
}
