#pragma once
// The JACK transport as a transport source (TransportSource.h), read the way LV2 hosts on JACK
// read it: the frame and rolling state always, and when a timebase master keeps bars and beats,
// the tempo, the time signature and the position in beats (bar and beat counted from 1 by JACK,
// from 0 here).

#include "platform/TransportSource.h"

#include <jack/jack.h>

namespace platform {

// The client must stay open until withdrawTransport() has returned.
void publishJackTransport(jack_client_t* client);

// The conversion, on its own for the tests.
TransportPosition transportPositionOf(const jack_position_t& position, bool rolling);

}  // namespace platform
