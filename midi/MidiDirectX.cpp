#include "midi/MidiDirectX.h"

#include "midi/MidiInDx.h"

MidiDirectX::MidiDirectX(std::unique_ptr<platform::MidiInDevices> deviceLayer) : devices(std::move(deviceLayer)) {
    portCount = devices != nullptr ? devices->count() : 0;
    ports.reserve(static_cast<std::size_t>(portCount));
    for (std::int32_t i = 0; i < portCount; ++i) ports.push_back(std::make_unique<MidiInDx>(i, *this, *devices));
}

MidiDirectX::~MidiDirectX() {
    for (auto& port : ports) port->close();
    ports.clear();
}

std::int32_t MidiDirectX::startAll() {
    for (auto& port : ports) {
        if (const std::int32_t result = port->open(); result != 0) return result;
    }
    return 0;
}

void MidiDirectX::watchDevices() {
    if (devices != nullptr) devices->reconnect();
}

std::int32_t MidiDirectX::stopAll() {
    for (auto& port : ports) port->close();
    return 0;
}
