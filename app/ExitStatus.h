#pragma once
// The program's exit statuses for its commands without windows (the catalogue options and the
// player): 2 for a command line it cannot take, as other command-line tools do; 1 for anything
// that failed, among it a player's instrument whose process died or hung while the others played.

namespace exit_status {
inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadUsage = 2;
}  // namespace exit_status
