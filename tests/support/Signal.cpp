/*
 * Measures level, pitch, the pitches of successive notes and the start of a silent stretch.
 * notePitches builds on two of the others: rms cuts the recording into notes and pitchOf measures
 * each. No state is kept between calls; 0, an empty list or -1 stands for nothing found.
 */
#include "tests/support/Signal.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    to = std::min(to, x.size());
    if (from >= to) return 0.0;
    double sum = 0.0;
    for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The difference between the stretch and itself one lag later dips towards zero at every
// multiple of the period; the first lag that dips well below the average is the period itself,
// which an autocorrelation peak search tends to miss on tones with strong overtones.
double pitchOf(const std::vector<float>& x, std::size_t from, std::size_t length, double rate) {
    if (rate <= 0.0 || length == 0) return 0.0;
    // The lags, in samples, of 2 kHz and 80 Hz: 22 and 551 at a rate of 44100.
    const auto shortest = static_cast<std::size_t>(rate / 2000.0);
    const auto longest = static_cast<std::size_t>(rate / 80.0);
    // The start is tested first because the unsigned subtraction would wrap. The sums below read
    // as far as x[from + length + longest].
    if (shortest < 1 || from > x.size() || x.size() - from < length + longest + 2) return 0.0;
    std::vector<double> difference(longest + 2, 0.0);
    double total = 0.0;
    // One lag beyond the longest is summed so that the longest also has a right-hand neighbour to
    // compare with.
    for (std::size_t lag = shortest; lag <= longest + 1; ++lag) {
        for (std::size_t n = from; n < from + length; ++n) difference[lag] += std::fabs(x[n] - x[n + lag]);
        total += difference[lag];
    }
    const double average = total / static_cast<double>(longest + 2 - shortest);
    for (std::size_t lag = shortest + 1; lag <= longest; ++lag) {
        // The strict comparison rejects silence, where the difference and the average are both 0.
        if (difference[lag] < 0.3 * average && difference[lag] <= difference[lag - 1] &&
            difference[lag] <= difference[lag + 1]) {
            // Parabolic interpolation between the neighbouring lags.
            const double a = difference[lag - 1], b = difference[lag], c = difference[lag + 1];
            const double denominator = a - 2.0 * b + c;
            // Neighbours 3, 1, 2 give (3 - 2) / (2 * 3), about 0.17: the dip moves towards the
            // lower side.
            const double offset = denominator != 0.0 ? (a - c) / (2.0 * denominator) : 0.0;
            return rate / (static_cast<double>(lag) + offset);
        }
    }
    return 0.0;
}

std::vector<double> notePitches(const std::vector<float>& x, double rate) {
    const auto frame = static_cast<std::size_t>(0.02 * rate);
    const auto shortestNote = static_cast<std::size_t>(0.3 * rate);
    std::vector<double> pitches;
    if (frame == 0) return pitches;
    std::size_t begin = 0;
    bool sounding = false;
    for (std::size_t at = 0; at + frame <= x.size(); at += frame) {
        const bool loud = rms(x, at, at + frame) > 0.01;
        if (loud && !sounding) begin = at;
        // The measured window runs from 0.1 to 0.2 s into the note, which leaves the rest of a 0.3
        // s note for pitchOf's later samples. A pitch of 0 is added too.
        if (!loud && sounding && at - begin >= shortestNote)
            pitches.push_back(pitchOf(x, begin + frame * 5, frame * 5, rate));
        sounding = loud;
    }
    return pitches;
}

std::int64_t firstSilentStretch(const std::vector<float>& x, std::size_t from, std::size_t length) {
    std::size_t quiet = 0;
    for (std::size_t n = from; n < x.size(); ++n) {
        quiet = std::fabs(x[n]) < 1e-5f ? quiet + 1 : 0;
        // Testing for equality returns at the first full run: with length 3 and n at 7, it began
        // at 5.
        if (quiet == length) return static_cast<std::int64_t>(n + 1 - length);
    }
    return -1;
}

}  // namespace testsupport
