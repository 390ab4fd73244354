/*
 * Adds the tail to the time of the song's last message and words a refusal when the sum passes the
 * limit.
 */
#include "app/render/SongLength.h"

#include <cmath>
#include <iomanip>
#include <sstream>

std::optional<std::string> songLengthFault(const MidiFileContents& song, double tailSeconds, double maxSeconds) {
    const double length = song.lastMessageSeconds + tailSeconds;
    if (length <= maxSeconds) return std::nullopt;
    std::ostringstream fault;
    // Rounded up, so 86400.2 s against a limit of 86400 s prints as 86401, not as the limit
    // itself.
    fault << std::fixed << std::setprecision(0) << "the song lasts " << std::ceil(length) << " s ("
          << std::setprecision(1) << length / 3600.0 << " hours) with its tail, over the limit of "
          << std::setprecision(0) << maxSeconds << " s (" << std::setprecision(1) << maxSeconds / 3600.0
          << " hours); --max-length SECONDS raises it";
    return fault.str();
}
