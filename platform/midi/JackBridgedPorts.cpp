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

}  // namespace

bool isBridgedByJack(const AlsaSeqPort& port, const std::vector<std::string>& jackNames) {
    const auto candidates = bridgeNamesOf(port);
    return std::any_of(jackNames.begin(), jackNames.end(), [&](const std::string& name) {
        return std::find(candidates.begin(), candidates.end(), name) != candidates.end();
    });
}

}  // namespace platform
