#include "platform/midi/AlsaSeqMidiInDevices.h"
#include "platform/midi/CompositeMidiInDevices.h"
#include "platform/midi/JackBridgedPorts.h"
#include "platform/midi/JackMidiInDevices.h"

namespace platform {

std::unique_ptr<MidiInDevices> makeSystemMidiInDevices() {
    auto jack = std::make_unique<JackMidiInDevices>();
    auto alsa = std::make_unique<AlsaSeqMidiInDevices>();

    // Our own JACK input goes last, after the sequencer's ports.
    const JackMidiInDevices& jackDevices = *jack;
    const int ownInput = jack->count() > 0 ? jack->ownInputDevice() : -1;
    std::vector<int> jackShown;
    std::vector<std::string> jackNames;
    for (int device = 0; device < jack->count(); ++device) {
        if (device != ownInput) jackShown.push_back(device);
        const auto& names = jack->namesOf(device);
        jackNames.insert(jackNames.end(), names.begin(), names.end());
    }
    std::vector<int> alsaShown;
    for (int device = 0; device < alsa->count(); ++device) {
        if (!isBridgedByJack(alsa->port(device), jackNames)) alsaShown.push_back(device);
    }

    auto all = std::make_unique<CompositeMidiInDevices>();
    all->add(std::move(jack), jackShown);
    all->add(std::move(alsa), alsaShown);
    if (ownInput >= 0) all->show(jackDevices, ownInput);
    return all;
}

}  // namespace platform
