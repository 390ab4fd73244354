/*
 * Passes MIDI messages from the device threads to one registered callback, which can be replaced
 * while they run. Both setters go through `publish`, which finds or adds an immutable registration
 * and then stores its address; `deliver` loads that address once per message and calls whichever
 * of the two callback forms is set.
 */
#include "midi/Midi.h"

#include <algorithm>

Midi::~Midi() = default;

void Midi::deliver(std::int32_t port, std::uint32_t message, platform::FrameStamp stamp) {
    // Acquire pairs with the release in setCallback: the pair's fields are seen as written.
    const CallbackRegistration* registration = callback.load(std::memory_order_acquire);
    if (registration == nullptr) return;
    if (registration->timedCallback != nullptr) {
        registration->timedCallback(port, message, stamp, registration->callbackContext);
    } else {
        // Not null here: `publish` stores a registration only when one of the two callbacks is
        // given.
        registration->callback(port, message, registration->callbackContext);
    }
}

std::int32_t Midi::setCallback(MidiCallback newCallback, void* context) {
    return publish(newCallback, nullptr, context);
}

std::int32_t Midi::setTimedCallback(TimedMidiCallback newCallback, void* context) {
    return publish(nullptr, newCallback, context);
}

std::int32_t Midi::publish(MidiCallback plain, TimedMidiCallback timed, void* context) {
    if (plain == nullptr && timed == nullptr) {
        callback.store(nullptr, std::memory_order_release);
        return 0;
    }
    auto known = std::find_if(registrations.begin(), registrations.end(), [&](const auto& registration) {
        return registration->callback == plain && registration->timedCallback == timed &&
               registration->callbackContext == context;
    });
    if (known == registrations.end()) {
        registrations.push_back(
            std::make_unique<const CallbackRegistration>(CallbackRegistration{plain, timed, context}));
        // Adding may have moved the vector's storage, so the iterator is taken anew; the
        // registrations themselves stay where they are on the heap.
        known = std::prev(registrations.end());
    }
    callback.store(known->get(), std::memory_order_release);
    return 0;
}

std::string Midi::getPortName(std::int32_t port) const {
    if (port < 0 || port >= portCount) return "none";
    return ports[static_cast<std::size_t>(port)]->getName();
}
