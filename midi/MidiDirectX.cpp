#include "midi/MidiDirectX.h"

#include "midi/MidiInDx.h"

#include <algorithm>

MidiDirectX::MidiDirectX(std::unique_ptr<platform::MidiInDevices> deviceLayer) : devices(std::move(deviceLayer)) {
    addNewPorts();
}

void MidiDirectX::addNewPorts() {
    if (devices == nullptr) return;
    const std::int32_t count = std::min(devices->count(), kMaxPorts);
    for (std::int32_t i = portCount; i < count; ++i) {
        ports.push_back(std::make_unique<MidiInDx>(i, *this, *devices));
        // A source that appeared after start is heard like those that were there: an open
        // failure (its sender gone again already) is tried at no later watch, as at start.
        if (started) static_cast<void>(ports.back()->open());
    }
    if (count > portCount) portCount = count;
    markTwins();
}

void MidiDirectX::markTwins() {
    for (std::int32_t i = 0; i < portCount; ++i) setHeardOnAll(i, devices->heardOnAll(i));
}

MidiDirectX::~MidiDirectX() {
    for (auto& port : ports) port->close();
    ports.clear();
}

std::int32_t MidiDirectX::startAll() {
    started = true;
    for (auto& port : ports) {
        if (const std::int32_t result = port->open(); result != 0) return result;
    }
    return 0;
}

std::vector<std::int32_t> MidiDirectX::watchDevices() {
    std::vector<std::int32_t> lost;
    if (devices == nullptr) return lost;
    // Looked at before reconnecting: a sender that left and is back already still took its
    // held notes' note offs with it.
    sourceWasPresent.resize(ports.size(), 1);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const auto& port = static_cast<const MidiInDx&>(*ports[i]);
        const bool present = !port.opened() || devices->sourcePresent(static_cast<int>(i));
        if (sourceWasPresent[i] != 0 && !present) lost.push_back(static_cast<std::int32_t>(i));
        sourceWasPresent[i] = present ? 1 : 0;
    }
    devices->reconnect();
    addNewPorts();
    return lost;
}

std::int32_t MidiDirectX::stopAll() {
    started = false;
    for (auto& port : ports) port->close();
    return 0;
}
