// The Debian instruments, loaded through the catalogue like any installed instrument: a note-on
// through receiveMidi gives a block whose dominant frequency is the note's.
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

using namespace instrumenttest;
using testsupport::rms;

namespace {

const std::string kVstDir = "/usr/lib/vst";
constexpr int kRate = 44100;
constexpr int kBlock = 512;

// Equal temperament from key 69 at 440 Hz, doubling every 12 keys: key 72 gives about 523.3 Hz and
// key 64 about 329.6 Hz.
double noteFrequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Renders `frames` frames of channel 0 in driver-sized blocks.
std::vector<float> renderMono(VstInstrument& instrument, int frames) {
    std::vector<float> result;
    DriverBuffers out(2, kBlock);
    // Renders whole blocks until there are enough frames; the resize below cuts off any surplus.
    // The instrument has then still advanced by the full blocks, so a request that is no multiple
    // of kBlock loses frames between two calls.
    while (static_cast<int>(result.size()) < frames) {
        // render() adds to what the buffers hold, so without clearing, each block would still
        // contain the ones before it.
        out.fill(0.0f);
        instrument.render(nullptr, 0, out.table(), 2, kBlock);
        result.insert(result.end(), out.channel(0), out.channel(0) + kBlock);
    }
    result.resize(static_cast<std::size_t>(frames));
    return result;
}

// The frequency between 40 Hz and 4 kHz with the most energy (Hann window, Goertzel power in
// steps of a quarter of a per-cent).
double dominantFrequency(const std::vector<float>& samples) {
    // Needs at least two samples, as the window below divides by n - 1.
    const std::size_t n = samples.size();
    std::vector<double> windowed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double hann =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        // The window fades both ends to zero, so that a note cut off in the middle of a period
        // spreads less energy to other frequencies.
        windowed[i] = samples[i] * hann;
    }
    double best = 0.0;
    // Below any real power, so the first frequency is always taken; pure silence therefore gives
    // 40 Hz and not 0.
    double bestPower = -1.0;
    // Steps by a ratio, so the relative precision is the same for low and high notes: about 0.1 Hz
    // at 40 Hz and 0.8 Hz at 330 Hz. That makes some 1,850 passes over all samples.
    for (double f = 40.0; f < 4000.0; f *= 1.0025) {
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * f / kRate);
        double s1 = 0.0;
        double s2 = 0.0;
        for (double x : windowed) {
            const double s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The squared magnitude at this frequency, taken from the last two filter states without
        // complex numbers.
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

class RealInstrument : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(RealInstrument, NoteOnGivesTheNotesFrequency) {
    const std::string name = GetParam();
    if (!std::filesystem::exists(kVstDir + "/" + name + ".so")) GTEST_SKIP() << name << " is not installed";
    TemporaryCatalogue catalogue{{name, kVstDir}};
    // Two notes a sixth apart, each on a fresh instance: the pitch follows the note.
    for (const int key : {64, 72}) {
        VstInstrument instrument(0);
        ASSERT_EQ(instrument.load(name), 0);

        EXPECT_LT(rms(renderMono(instrument, 4 * kBlock)), 1e-4) << name << ": sound before any note";

        instrument.receiveMidi(0, packMidi(0x90, static_cast<std::uint32_t>(key), 110));
        // Rendered and thrown away: 1024 frames, about 23 ms, so that the measurement starts after
        // the onset.
        renderMono(instrument, 2 * kBlock);  // the attack
        const std::vector<float> sound = renderMono(instrument, 16384);
        // Without this check, silence would reach the frequency search and fail there with a
        // misleading number.
        EXPECT_GT(rms(sound), 1e-3) << name << " key " << key;
        const double frequency = dominantFrequency(sound);
        // Neighbouring keys are about 6 per cent apart, so a tolerance of 3 per cent accepts a
        // slight detuning but not the next semitone.
        EXPECT_NEAR(frequency / noteFrequency(key), 1.0, 0.03) << name << " key " << key << ": " << frequency << " Hz";
        instrument.close();
    }
}

INSTANTIATE_TEST_SUITE_P(DebianInstruments, RealInstrument,
                         ::testing::Values("Nekobi-vst", "Kars-vst", "ZynAddSubFX", "amsynth_vst"),
                         [](const auto& parameter) {
                             std::string name = parameter.param;
                             for (char& c : name) {
                                 // GoogleTest allows only letters, digits and underscores in these
                                 // names, so "Nekobi-vst" becomes "Nekobi_vst". The results must
                                 // stay distinct.
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

TEST(RealInstruments, TwoNekobiInstancesIntoTheSameBuffersGiveTwiceOne) {
    const std::string name = "Nekobi-vst";
    if (!std::filesystem::exists(kVstDir + "/" + name + ".so")) GTEST_SKIP() << name << " is not installed";
    TemporaryCatalogue catalogue{{name, kVstDir}};
    VstInstrument single(0);
    VstInstrument first(1);
    VstInstrument second(2);
    for (VstInstrument* instrument : {&single, &first, &second}) {
        ASSERT_EQ(instrument->load(name), 0);
        // Each instance gets the same note before its first block, so all three start it at the
        // same point and can be compared sample by sample.
        instrument->receiveMidi(0, packMidi(0x90, 45, 100));
    }
    DriverBuffers alone(2, kBlock);
    DriverBuffers both(2, kBlock);
    double loudest = 0.0;
    for (int block = 0; block < 40; ++block) {
        alone.fill(0.0f);
        both.fill(0.0f);
        single.render(nullptr, 0, alone.table(), 2, kBlock);
        first.render(nullptr, 0, both.table(), 2, kBlock);
        // Goes into the buffers that already hold the first instance's block, with no clearing in
        // between, so the sum appears only if render() adds and does not overwrite.
        second.render(nullptr, 0, both.table(), 2, kBlock);
        for (int c = 0; c < 2; ++c) {
            for (int n = 0; n < kBlock; ++n) {
                loudest = std::max(loudest, std::abs(static_cast<double>(alone.sample(c, n))));
                // The small tolerance leaves room for rounding in the float additions.
                ASSERT_NEAR(both.sample(c, n), 2.0f * alone.sample(c, n), 1e-5f) << "block " << block << " frame " << n;
            }
        }
    }
    // Silence would pass every comparison above, since twice zero is zero, so some real sound is
    // required as well.
    EXPECT_GT(loudest, 0.01);
    for (VstInstrument* instrument : {&single, &first, &second}) instrument->close();
}
