#pragma once
// Which of the driver's outputs a take holds. A driver with few outputs (a sound card's own, a
// sound server's stereo pair) gives every one. The JACK driver offers eight pairs or more
// whatever the machine has, so that each window can play into a pair of its own: a take there
// holds the outputs from the first up to the highest pair a window plays into when the take
// starts, at least the first pair, and leaves out the padding pairs above that nobody plays into.
// The numbering is kept: channel N of the file is the driver's output N.

#include <algorithm>

// Drivers with at most this many outputs are recorded whole.
inline constexpr int kEveryChannelUpTo = 8;
// In place of a count of channels in use: every output, whatever the driver has.
inline constexpr int kEveryChannel = -1;

// `channelsInUse`: the outputs from the first up to the highest one a window plays into (0 with
// none), or kEveryChannel.
inline int takeChannels(int driverOutputs, int channelsInUse) {
    if (channelsInUse == kEveryChannel || driverOutputs <= kEveryChannelUpTo) return driverOutputs;
    const int wholePairs = (std::max(channelsInUse, 2) + 1) / 2 * 2;
    return std::min(driverOutputs, wholePairs);
}
