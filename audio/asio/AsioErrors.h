#pragma once
// The "Asio" protocol's status codes, and how the driver's errors map onto them.

#include "AsioTypes.h"

namespace asio_status {
constexpr int kRateQueryWithoutDriver = -301;
constexpr int kNotPresent = -302;
constexpr int kLoadFailed = -303;
constexpr int kNoDriver = -304;
constexpr int kHardwareMalfunction = -305;
constexpr int kInvalidParameter = -306;
constexpr int kInvalidMode = -307;
constexpr int kNoClock = -308;
constexpr int kNoMemory = -309;
constexpr int kNotAdvancing = -310;
constexpr int kOtherError = -311;
constexpr int kNotReadyToStart = -312;
constexpr int kRateNotSupported = -350;
}  // namespace asio_status

// 0 for ASE_OK and ASE_SUCCESS, else the protocol's code for the driver's error.
int mapAsioError(platform::ASIOError error);
