#pragma once
// Several device services shown as one list: the chosen devices of the first service, then
// those of the second, and so on; a device a service gains later (reconnect) goes at the end, so
// the numbers already given keep naming the same devices.

#include "platform/midi/MidiInDevices.h"

#include <memory>
#include <vector>

namespace platform {

class CompositeMidiInDevices final : public MidiInDevices {
public:
    // Appends the devices `shown` (indices into `service`, in that order) to the list.
    void add(std::unique_ptr<MidiInDevices> service, const std::vector<int>& shown);
    // Appends every device of `service`.
    void add(std::unique_ptr<MidiInDevices> service);
    // Appends one more device of a service added before (a device it left out then).
    void show(const MidiInDevices& service, int device);

    int count() const override;
    std::optional<std::string> productName(int device) const override;
    std::unique_ptr<OpenMidiIn> open(int device, MidiInCallback callback, void* context) override;
    void reconnect() override;
    bool sourcePresent(int device) override;
    bool heardOnAll(int device) const override;

    // Which service a device of the list is, and its number there; null and -1 out of range.
    const MidiInDevices* serviceOf(int device) const;
    int deviceInService(int device) const;

private:
    struct Entry {
        MidiInDevices* service;
        int device;
    };
    struct Service {
        std::unique_ptr<MidiInDevices> devices;
        int known;  // its devices seen so far (shown or left out)
    };
    std::vector<Service> services_;
    std::vector<Entry> entries_;
};

}  // namespace platform
