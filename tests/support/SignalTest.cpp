// The signal measurements the audio tests rely on, against tones whose answers are known.
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using testsupport::notePitches;
using testsupport::pitchOf;
using testsupport::rms;

constexpr double kRate = 44100.0;

// `seconds` of a tone at `frequency`: a sine, or a band-limited sawtooth of eight partials (what
// a synthesizer's oscillator sounds like to the detector).
std::vector<float> tone(double frequency, double seconds, double amplitude = 0.5, bool sawtooth = false) {
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(n) / kRate;
        double value = std::sin(phase);
        if (sawtooth) {
            value = 0.0;
            // Partial k has weight 1/k, so the sum can peak above 1 and the tone above
            // `amplitude`. The highest sawtooth used here, 880 Hz, reaches 7040 Hz, well below
            // half the rate, so nothing aliases.
            for (int k = 1; k <= 8; ++k) value += std::sin(k * phase) / k;
        }
        x[n] = static_cast<float>(amplitude * value);
    }
    return x;
}

void append(std::vector<float>& to, const std::vector<float>& more) { to.insert(to.end(), more.begin(), more.end()); }

TEST(Rms, OfASineIsItsAmplitudeOverRootTwoAndOfNothingZero) {
    const std::vector<float> x = tone(440.0, 0.5);
    // Half a second holds 220 whole cycles, so no partial cycle skews the mean; the expected value
    // is about 0.354.
    EXPECT_NEAR(rms(x), 0.5 / std::sqrt(2.0), 1e-3);
    // Silence up to index 1000 and a constant after it: a range that is off by one sample would
    // change the exact results below.
    std::vector<float> half(1000, 0.0f);
    append(half, std::vector<float>(1000, 0.25f));
    EXPECT_DOUBLE_EQ(rms(half, 1000), 0.25);
    EXPECT_DOUBLE_EQ(rms(half, 0, 1000), 0.0);
    EXPECT_DOUBLE_EQ(rms(half, 1500, 99999), 0.25) << "the end is clamped to the samples there are";
    EXPECT_EQ(rms({}), 0.0);
    EXPECT_EQ(rms(half, 3000), 0.0);
}

struct PitchCase {
    double frequency;
    bool sawtooth;
};

class PitchOf : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchOf, FindsTheFundamentalWithinAFewCents) {
    const PitchCase c = GetParam();
    const std::vector<float> x = tone(c.frequency, 0.3, 0.3, c.sawtooth);
    // A tolerance of 0.3 percent is about 5 cents. The stretch starts 1000 samples in, and the 0.3
    // s tone leaves ample room for the longest lag.
    EXPECT_NEAR(pitchOf(x, 1000, 4410, kRate), c.frequency, c.frequency * 0.003);
}

// The outer cases sit near the ends of the search range: 82.4 Hz has a period of about 535 samples
// (the longest lag is 551), 1760 Hz one of about 25 (the shortest is 22).
INSTANTIATE_TEST_SUITE_P(Tones, PitchOf,
                         ::testing::Values(PitchCase{82.4, false}, PitchCase{220.0, true}, PitchCase{440.0, false},
                                           PitchCase{440.0, true}, PitchCase{880.0, true}, PitchCase{1760.0, false}));

TEST(PitchOf, IsZeroWithoutAPeriodOrWithoutEnoughRecording) {
    EXPECT_EQ(pitchOf(std::vector<float>(44100, 0.0f), 0, 4410, kRate), 0.0);
    std::vector<float> noise(44100);
    // A fixed seed and wrapping unsigned arithmetic give the same noise on every run; the top 24
    // bits are scaled to the range from -0.5 up to, but not including, 0.5.
    std::uint32_t state = 12345;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    EXPECT_EQ(pitchOf(noise, 0, 4410, kRate), 0.0);
    // The three calls on this tone leave through the early returns: no samples beyond the stretch,
    // a start past the end, and a rate of zero.
    const std::vector<float> shortTone = tone(440.0, 0.1);
    EXPECT_EQ(pitchOf(shortTone, 0, shortTone.size(), kRate), 0.0) << "no room to compare a period further on";
    EXPECT_EQ(pitchOf(shortTone, shortTone.size() + 10, 100, kRate), 0.0);
    EXPECT_EQ(pitchOf(shortTone, 0, 100, 0.0), 0.0);
}

TEST(NotePitches, GivesEachSoundingStretchItsPitchAndSkipsShortOnes) {
    std::vector<float> x(static_cast<std::size_t>(0.2 * kRate), 0.0f);
    append(x, tone(440.0, 0.5, 0.3, true));
    append(x, std::vector<float>(static_cast<std::size_t>(0.2 * kRate), 0.0f));
    // At 0.1 s this is 4410 samples, under the 13230 that a note needs.
    append(x, tone(660.0, 0.1));  // a click of a note, too short to count
    append(x, std::vector<float>(static_cast<std::size_t>(0.2 * kRate), 0.0f));
    append(x, tone(880.0, 0.5));
    // Without this closing silence the 880 Hz note would still be sounding at the end and would
    // not be reported.
    append(x, std::vector<float>(static_cast<std::size_t>(0.1 * kRate), 0.0f));
    const std::vector<double> pitches = notePitches(x, kRate);
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(pitches.size(), 2u) << ::testing::PrintToString(pitches);
    EXPECT_NEAR(pitches[0], 440.0, 440.0 * 0.005);
    EXPECT_NEAR(pitches[1], 880.0, 880.0 * 0.005);
    EXPECT_TRUE(notePitches({}, kRate).empty());
}

}  // namespace
