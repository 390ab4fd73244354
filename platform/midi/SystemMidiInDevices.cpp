#include "platform/ClientName.h"
#include "platform/midi/AlsaSeqMidiInDevices.h"
#include "platform/midi/CompositeMidiInDevices.h"
#include "platform/midi/JackBridgedPorts.h"
#include "platform/midi/JackMidiInDevices.h"

namespace platform {
namespace {

// The JACK devices and the sequencer's in one list. A sequencer port that a JACK bridge already
// offers when the list is made is left out; one whose bridge appears later stays (its number is
// taken) but is not heard by a listener to every device: the JACK twin is, with its frames.
class SystemMidiInDevices final : public MidiInDevices {
public:
    SystemMidiInDevices(std::unique_ptr<JackMidiInDevices> jack, std::unique_ptr<AlsaSeqMidiInDevices> alsa)
        : jack_(*jack), alsa_(*alsa) {
        // Our own JACK input goes after the sequencer's ports.
        const int ownInput = jack->count() > 0 ? jack->ownInputDevice() : -1;
        std::vector<int> jackShown;
        for (int device = 0; device < jack->count(); ++device) {
            if (device != ownInput) jackShown.push_back(device);
        }
        const std::vector<std::string> jackNames = allJackNames();
        std::vector<int> alsaShown;
        for (int device = 0; device < alsa->count(); ++device) {
            if (!isBridgedByJack(alsa->port(device), jackNames)) alsaShown.push_back(device);
        }
        all_.add(std::move(jack), jackShown);
        all_.add(std::move(alsa), alsaShown);
        if (ownInput >= 0) all_.show(jack_, ownInput);
    }

    int count() const override { return all_.count(); }
    std::optional<std::string> productName(int device) const override { return all_.productName(device); }
    std::unique_ptr<OpenMidiIn> open(int device, MidiInCallback callback, void* context) override {
        return all_.open(device, callback, context);
    }
    void reconnect() override { all_.reconnect(); }
    bool sourcePresent(int device) override { return all_.sourcePresent(device); }
    bool heardOnAll(int device) const override {
        if (all_.serviceOf(device) != &alsa_) return all_.heardOnAll(device);
        return !isBridgedByJack(alsa_.port(all_.deviceInService(device)), allJackNames());
    }

private:
    std::vector<std::string> allJackNames() const {
        std::vector<std::string> names;
        for (int device = 0; device < jack_.count(); ++device) {
            const auto& each = jack_.namesOf(device);
            names.insert(names.end(), each.begin(), each.end());
        }
        return names;
    }

    const JackMidiInDevices& jack_;
    const AlsaSeqMidiInDevices& alsa_;
    CompositeMidiInDevices all_;
};

}  // namespace

std::unique_ptr<MidiInDevices> makeSystemMidiInDevices() {
    // The sequencer client carries the program's one name, as the JACK client does.
    return std::make_unique<SystemMidiInDevices>(std::make_unique<JackMidiInDevices>(),
                                                 std::make_unique<AlsaSeqMidiInDevices>());
}

}  // namespace platform
