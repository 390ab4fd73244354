#pragma once
// How long a song lasts, its tail included, and the limit past which --render and --play refuse
// it: a file of a few dozen bytes can hold a note that lasts for days, and its render would run
// until the disk is full.

#include "app/ParseNumber.h"
#include "app/render/MidiFile.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

inline constexpr double kDefaultMaxLengthSeconds = 24 * 3600.0;
// The largest limit one may ask for: the run's end is kept in nanoseconds of a 64-bit clock, and
// its frames in a 64-bit count at any sample rate.
inline constexpr double kLargestMaxLengthSeconds = 1e9;
// What --max-length takes, for the message that refuses another value.
inline constexpr const char* kMaxLengthValues = "a number of seconds above 0, up to 1000000000";

// The value of --max-length, or nullopt when it is not one of kMaxLengthValues. Inline: the
// command line reads it without the render's library.
inline std::optional<double> parseMaxLength(std::string_view text) {
    const auto seconds = parseNumber<double>(text);
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0.0 || *seconds > kLargestMaxLengthSeconds)
        return std::nullopt;
    return seconds;
}

// Nullopt when the song and its tail fit within `maxSeconds`; otherwise what it lasts and the
// limit, as a message.
std::optional<std::string> songLengthFault(const MidiFileContents& song, double tailSeconds, double maxSeconds);
