/*
 * Stores, removes and looks up a port's pretty name as a JACK metadata property keyed by the
 * port's UUID. A lookup that finds no port or no property gives an empty string.
 */
#include "platform/jack/JackPrettyName.h"

#include <jack/metadata.h>
#include <jack/uuid.h>

namespace platform {

bool setPrettyName(jack_client_t* client, jack_port_t* port, const std::string& name) {
    if (client == nullptr || port == nullptr) return false;
    const jack_uuid_t uuid = jack_port_uuid(port);
    return jack_set_property(client, uuid, JACK_METADATA_PRETTY_NAME, name.c_str(), "text/plain") == 0;
}

void clearPrettyName(jack_client_t* client, jack_port_t* port) {
    if (client == nullptr || port == nullptr) return;
    const jack_uuid_t uuid = jack_port_uuid(port);
    // Removing a name the server does not have is a complaint on standard error: look first.
    char* value = nullptr;
    char* type = nullptr;
    if (jack_get_property(uuid, JACK_METADATA_PRETTY_NAME, &value, &type) != 0) return;
    // Only the lookup's success matters here, but the strings it allocated are still the caller's
    // to free.
    jack_free(value);
    jack_free(type);
    jack_remove_property(client, uuid, JACK_METADATA_PRETTY_NAME);
}

std::string prettyNameOf(jack_client_t* client, const std::string& portName) {
    jack_port_t* port = jack_port_by_name(client, portName.c_str());
    if (port == nullptr) return {};
    char* value = nullptr;
    char* type = nullptr;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) != 0) return {};
    // Copied before the buffer is freed; constructing a string from a null value would be
    // undefined, so that case becomes an empty name.
    std::string name = value != nullptr ? value : "";
    jack_free(value);
    jack_free(type);
    return name;
}

}  // namespace platform
