#include "platform/midi/JackBridgedPorts.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

// The JACK server's bridge keeps letters, digits and "/_:()" and turns every other byte into '-'.
std::string asJackBridgeNamesIt(std::string name) {
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept =
            (byte < 0x80 && std::isalnum(byte) != 0) || c == '/' || c == '_' || c == ':' || c == '(' || c == ')';
        if (!kept) c = '-';
    }
    return name;
}

std::vector<std::string> bridgeNamesOf(const AlsaSeqPort& port) {
    const std::string number = std::to_string(port.port + 1);
    return {
        asJackBridgeNamesIt("alsa_pcm:" + port.clientName + "/midi_capture_" + number),
        asJackBridgeNamesIt(port.clientName + ":midi/capture_" + number),
        "a2j:" + port.clientName + " [" + std::to_string(port.client) + "] (capture): " + port.portName,
        "a2j:" + port.clientName + " (capture): " + port.portName,
    };
}

// PipeWire's bridge: "<prefix><client>:(capture_<port>) <port name>", the port counted from 0,
// names kept as they are; its JACK name has the prefix "Midi-Bridge:", its alias "alsa_pcm:"
// with possibly more of the device's path before the client's name.
bool isPipeWireBridgeName(const AlsaSeqPort& port, const std::string& name) {
    const std::string tail = port.clientName + ":(capture_" + std::to_string(port.port) + ") " + port.portName;
    for (const std::string prefix : {"Midi-Bridge:", "alsa_pcm:"}) {
        if (name.size() < prefix.size() + tail.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::size_t at = name.size() - tail.size();
        if (name.compare(at, tail.size(), tail) != 0) continue;
        // The client's whole name, not the end of a longer one.
        if (at == prefix.size() || name[at - 1] == ':' || name[at - 1] == '/') return true;
    }
    return false;
}

}  // namespace

bool isBridgedByJack(const AlsaSeqPort& port, const std::vector<std::string>& jackNames) {
    const auto candidates = bridgeNamesOf(port);
    return std::any_of(jackNames.begin(), jackNames.end(), [&](const std::string& name) {
        return std::find(candidates.begin(), candidates.end(), name) != candidates.end() ||
               isPipeWireBridgeName(port, name);
    });
}

}  // namespace platform
