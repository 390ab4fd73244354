#pragma once
// Several device services shown as one list: the chosen devices of the first service, then
// those of the second, and so on.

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

private:
    struct Entry {
        MidiInDevices* service;
        int device;
    };
    std::vector<std::unique_ptr<MidiInDevices>> services_;
    std::vector<Entry> entries_;
};

}  // namespace platform
