/*
 * Hands each message to the current callback, published as one pointer to an unchanging pair of
 * function and context, so that deliver never mixes the function of one registration with the
 * context of another.
 */
#include "Midi.h"

#include <algorithm>

Midi::~Midi() = default;

void Midi::deliver(std::int32_t port, std::uint32_t message) {
    // Acquire pairs with the release in setCallback: the pair's fields are seen as written.
    const CallbackRegistration* registration = callback.load(std::memory_order_acquire);
    if (registration != nullptr) registration->callback(port, message, registration->callbackContext);
}

std::int32_t Midi::setCallback(MidiCallback newCallback, void* context) {
    // Null stops later deliveries only: a deliver that has already loaded the old pointer still
    // makes its call.
    if (newCallback == nullptr) {
        callback.store(nullptr, std::memory_order_release);
        return 0;
    }
    auto known = std::find_if(registrations.begin(), registrations.end(), [&](const auto& registration) {
        return registration->callback == newCallback && registration->callbackContext == context;
    });
    // A replaced pair stays in the list, since a thread in deliver may still be using it; setting
    // the same pair again reuses its entry, so switching back and forth does not grow the list.
    if (known == registrations.end()) {
        registrations.push_back(std::make_unique<const CallbackRegistration>(CallbackRegistration{newCallback, context}));
        known = std::prev(registrations.end());
    }
    callback.store(known->get(), std::memory_order_release);
    return 0;
}

std::string Midi::getPortName(std::int32_t port) const {
    if (port < 0 || port >= portCount) return "none";
    return ports[static_cast<std::size_t>(port)]->getName();
}
