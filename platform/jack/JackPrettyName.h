#pragma once
// The name a patchbay shows for one of our ports (JACK metadata's pretty name): "Out 1" rather
// than "out_1", "Midi in: <source>" rather than "midi_in_3". A server without metadata support
// simply shows the port's own name.

#include <jack/jack.h>

#include <string>

namespace platform {

// Control side, once the port is registered. False when the server did not take it.
bool setPrettyName(jack_client_t* client, jack_port_t* port, const std::string& name);
// Before the port is unregistered: the server keeps a port's properties in a store of its own,
// which would otherwise collect names of ports long gone.
void clearPrettyName(jack_client_t* client, jack_port_t* port);
// The pretty name of the port of that full name as `client` sees it; empty when it has none.
std::string prettyNameOf(jack_client_t* client, const std::string& portName);

}  // namespace platform
