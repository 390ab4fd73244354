/*
 * Turns a list number into a service and that service's own device number, then forwards the call
 * there. The entries only ever grow, and their raw pointers stay valid when services_ reallocates,
 * since only the owning unique_ptr moves. No lock is taken, so a call that grows the list must not
 * overlap another.
 */
#include "platform/midi/CompositeMidiInDevices.h"

#include <numeric>

namespace platform {

void CompositeMidiInDevices::add(std::unique_ptr<MidiInDevices> service, const std::vector<int>& shown) {
    for (const int device : shown) {
        if (device >= 0 && device < service->count()) entries_.push_back(Entry{service.get(), device});
    }
    // Left-out devices count too, or reconnect would append them as new: with 4 devices and {0, 2}
    // shown, known is 4.
    const int known = service->count();
    services_.push_back(Service{std::move(service), known});
}

void CompositeMidiInDevices::add(std::unique_ptr<MidiInDevices> service) {
    std::vector<int> all(static_cast<std::size_t>(service->count()));
    std::iota(all.begin(), all.end(), 0);
    add(std::move(service), all);
}

// An unknown service or index is ignored, but a device already listed gets a second entry.
void CompositeMidiInDevices::show(const MidiInDevices& service, int device) {
    for (const auto& owned : services_) {
        if (owned.devices.get() == &service && device >= 0 && device < owned.devices->count())
            entries_.push_back(Entry{owned.devices.get(), device});
    }
}

int CompositeMidiInDevices::count() const { return static_cast<int>(entries_.size()); }

std::optional<std::string> CompositeMidiInDevices::productName(int device) const {
    if (device < 0 || device >= count()) return std::nullopt;
    return entries_[device].service->productName(entries_[device].device);
}

void CompositeMidiInDevices::reconnect() {
    for (auto& service : services_) {
        service.devices->reconnect();
        // With known at 3 and a count now 5, devices 3 and 4 are appended; a count that shrank
        // removes nothing.
        for (const int count = service.devices->count(); service.known < count; ++service.known)
            entries_.push_back(Entry{service.devices.get(), service.known});
    }
}

bool CompositeMidiInDevices::sourcePresent(int device) {
    // A number outside the list is not reported as a missing source.
    if (device < 0 || device >= count()) return true;
    return entries_[device].service->sourcePresent(entries_[device].device);
}

bool CompositeMidiInDevices::heardOnAll(int device) const {
    if (device < 0 || device >= count()) return true;
    return entries_[device].service->heardOnAll(entries_[device].device);
}

const MidiInDevices* CompositeMidiInDevices::serviceOf(int device) const {
    return device >= 0 && device < count() ? entries_[device].service : nullptr;
}

int CompositeMidiInDevices::deviceInService(int device) const {
    return device >= 0 && device < count() ? entries_[device].device : -1;
}

std::unique_ptr<OpenMidiIn> CompositeMidiInDevices::open(int device, MidiInCallback callback, void* context) {
    if (device < 0 || device >= count()) return nullptr;
    return entries_[device].service->open(entries_[device].device, callback, context);
}

}  // namespace platform
