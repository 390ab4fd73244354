#pragma once
// The "Direct X" protocol's status codes.

namespace dx_status {
constexpr int kCreateDevice = -201;
constexpr int kPrimaryBuffer = -202;
constexpr int kSecondaryBuffer = -203;
constexpr int kTimer = -204;
constexpr int kNoSecondaryBuffer = -205;
constexpr int kCooperativeLevel = -206;
constexpr int kRateNotSupported = -350;
}  // namespace dx_status
