#pragma once
// Measurements of recorded or rendered audio, for tests that check what an instrument played.
//
//   rms(x, from, to)              root mean square of x[from, to) (to is clamped to x.size());
//                                 0 for an empty stretch.
//   pitchOf(x, from, length, rate)
//                                 the fundamental in Hz of x[from, from + length), 80 Hz to 2 kHz,
//                                 by the average magnitude difference; 0 when the stretch has no
//                                 clear period (silence, noise) or the recording is too short to
//                                 compare it one longest period further on.
//   notePitches(x, rate)          the pitch of each sounding stretch of at least 0.3 s that ends
//                                 before the recording does (sounding: rms above 0.01 over 20 ms
//                                 frames), measured 0.1 s into it.
//   firstSilentStretch(x, from, length)
//                                 where the first `length` samples in a row below 1e-5 start, from
//                                 `from` on; -1 when there are none (a gap in a held note).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX);

double pitchOf(const std::vector<float>& x, std::size_t from, std::size_t length, double rate);

std::vector<double> notePitches(const std::vector<float>& x, double rate);

std::int64_t firstSilentStretch(const std::vector<float>& x, std::size_t from, std::size_t length);

}  // namespace testsupport
