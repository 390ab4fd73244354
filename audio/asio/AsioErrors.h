#pragma once
// How the driver's errors map onto the "Asio" protocol's status codes (StatusCodes.h).

#include "platform/StatusCodes.h"
#include "platform/asio/AsioTypes.h"

// 0 for ASE_OK and ASE_SUCCESS, else the protocol's code for the driver's error.
int mapAsioError(platform::ASIOError error);
