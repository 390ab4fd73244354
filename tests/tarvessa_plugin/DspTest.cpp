// The sound engine's pieces, driven directly.
#include "plugins/tarvessa/dsp/Oscillator.h"
#include "plugins/tarvessa/dsp/SoftLimiter.h"
#include "plugins/tarvessa/dsp/Synth.h"
#include "plugins/tarvessa/dsp/VoiceAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace tarvessa {
namespace {

constexpr float kRate = 44100.0f;

// Share of a signal's energy that lies away from the harmonics of its fundamental bin: aliasing.
double inharmonicShare(const std::vector<float>& signal, int fundamentalBin) {
    // A plain Fourier sum over each bin from 1 to just below half the length. Bin 0 is left out,
    // so a constant offset counts neither as harmonic nor as aliasing.
    const std::size_t n = signal.size();
    double harmonic = 0.0, other = 0.0;
    for (std::size_t bin = 1; bin < n / 2; ++bin) {
        std::complex<double> sum{};
        for (std::size_t i = 0; i < n; ++i) {
            // This Hann window spreads a partial that sits exactly on a bin over that bin and its
            // two neighbours only, which the tolerance of two bins below covers.
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            sum += window * signal[i] *
                   std::polar(1.0, -2.0 * M_PI * static_cast<double>(bin * i) / static_cast<double>(n));
        }
        const double energy = std::norm(sum);
        // With a fundamental in bin 157, bin 316 leaves 2 and counts as harmonic, while bin 320
        // leaves 6 and counts as aliasing.
        const auto offset = static_cast<int>(bin) % fundamentalBin;
        (offset <= 2 || offset >= fundamentalBin - 2 ? harmonic : other) += energy;
    }
    return other / (harmonic + other);
}

// The yardstick for the test below: the waves computed straight from the phase with their corners
// left sharp, so every harmonic above half the sample rate folds back. The phase counts in turns
// from 0 up to 1, and one subtraction per sample keeps it there as long as the frequency is below
// the sample rate.
std::vector<float> naive(OscillatorWave wave, double frequency, std::size_t n) {
    std::vector<float> out(n);
    double phase = 0.0;
    for (float& sample : out) {
        switch (wave) {
        case OscillatorWave::Saw: sample = static_cast<float>(2.0 * phase - 1.0); break;
        case OscillatorWave::Pulse: sample = phase < 0.5 ? 1.0f : -1.0f; break;
        default: sample = static_cast<float>(4.0 * std::abs(phase - 0.5) - 1.0); break;
        }
        phase += frequency / kRate;
        if (phase >= 1.0) phase -= 1.0;
    }
    return out;
}

TEST(TarvessaOscillator, BandLimitedWavesAliasFarLessThanNaiveOnes) {
    constexpr std::size_t kSize = 2205;  // bins of 20 Hz
    // The seventh harmonic, bin 1099, is the last below half the rate. The eighth would be bin
    // 1256 and folds to 2205 - 1256 = 949, which is 7 bins away from the sixth harmonic at 942 and
    // so is counted as aliasing. A fundamental that divides 2205 would hide its folded harmonics
    // under the true ones.
    constexpr int kBin = 157;            // 3140 Hz: its harmonics fold back between the bins of its own
    for (OscillatorWave wave : {OscillatorWave::Saw, OscillatorWave::Pulse, OscillatorWave::Triangle}) {
        Oscillator oscillator;
        std::vector<float> smooth(kSize, 0.0f);
        // The oscillator takes its frequency in cycles per sample: 3140 / 44100 is about 0.071.
        oscillator.render(smooth.data(), static_cast<int>(kSize), wave, kBin * 20.0f / kRate, 0.5f, 1.0f);
        const double limited = inharmonicShare(smooth, kBin);
        const double plain = inharmonicShare(naive(wave, kBin * 20.0, kSize), kBin);
        // Both figures are shares of a signal's own energy, so a difference in loudness between
        // the two oscillators does not affect the comparison.
        EXPECT_LT(limited, plain * 0.5) << "wave " << static_cast<int>(wave) << ": " << limited << " vs " << plain;
    }
}

TEST(TarvessaOscillator, EveryWaveSwingsAroundZeroWithinFullScale) {
    for (OscillatorWave wave :
         {OscillatorWave::Saw, OscillatorWave::Pulse, OscillatorWave::Sine, OscillatorWave::Triangle}) {
        for (float width : {0.1f, 0.5f, 0.9f}) {
            Oscillator oscillator;
            // One second at 220 Hz holds 220 whole periods, so a part of a period left over cannot
            // shift the mean.
            std::vector<float> out(44100, 0.0f);
            oscillator.render(out.data(), 44100, wave, 220.0f / kRate, width, 1.0f);
            double sum = 0.0;
            float largest = 0.0f;
            for (float s : out) {
                sum += s;
                largest = std::max(largest, std::abs(s));
            }
            EXPECT_NEAR(sum / 44100.0, 0.0, 0.02) << static_cast<int>(wave) << " width " << width;
            EXPECT_GT(largest, 0.8f);
            // The limit lies above 1 because a narrow pulse must be shifted to average zero: at
            // width 0.1 a pulse between -1 and 1 has a mean of -0.8, and removing that puts its
            // top at 1.8.
            EXPECT_LT(largest, 2.05f);
        }
    }
}

TEST(TarvessaOscillator, SineApproximationIsClose) {
    for (int i = 0; i < 1000; ++i) {
        const float phase = static_cast<float>(i) / 1000.0f;
        EXPECT_NEAR(sineOfPhase(phase), std::sin(2.0 * M_PI * phase), 1e-4);
    }
}

// One plain sine with the second oscillator silent and velocity without effect, so a jump in the
// output comes from the voice's gain or phase and not from the waveform. The release of 0.005 s is
// what the release test measures.
VoiceSettings sineSettings() {
    VoiceSettings settings;
    settings.wave1 = OscillatorWave::Sine;
    settings.gain1 = 1.0f;
    settings.gain2 = 0.0f;
    settings.velocitySensitivity = 0.0f;
    settings.ampEnvelope = EnvelopeRates::make(0.002f, 0.1f, 1.0f, 0.005f, kRate);
    settings.filterEnvelope = EnvelopeRates::make(0.002f, 0.1f, 1.0f, 0.005f, kRate);
    // A gain moving by this step each sample, about 0.0113, crosses its whole range in some 88
    // samples, or 2 ms.
    settings.fadeStep = 1.0f / (0.002f * kRate);
    return settings;
}

ControlFrame openFilter() {
    ControlFrame control;
    control.cutoffHz = 18000.0f;
    return control;
}

// Appends to `out` instead of replacing it, so consecutive calls give one continuous signal and a
// check over it also covers the seam where the voice was changed. The frames are cut into blocks
// of at most kMaxFrames, the last one shorter. Each block starts zeroed, so a voice that writes
// nothing adds silence.
void renderVoice(Voice& voice, std::vector<float>& out, int frames) {
    const VoiceSettings settings = sineSettings();
    for (int done = 0; done < frames; done += Voice::kMaxFrames) {
        float block[Voice::kMaxFrames] = {};
        const int n = std::min(Voice::kMaxFrames, frames - done);
        voice.render(block, n, settings, openFilter());
        out.insert(out.end(), block, block + n);
    }
}

// The largest difference between neighbouring samples, which is how a click shows up. It is 0 for
// fewer than two samples.
float largestStep(const std::vector<float>& samples) {
    float largest = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

// One case of the suite: the test's name and what is done to the voice. The change is a plain
// function pointer, so the lambdas below must not capture anything.
struct ChangeAtPeak {
    const char* name;
    void (*change)(Voice&);
};

class TarvessaVoiceClicks : public ::testing::TestWithParam<ChangeAtPeak> {};

TEST_P(TarvessaVoiceClicks, NoJumpWhenTheVoiceChangesAtItsPeak) {
    // A 110 Hz sine peaks after 100 samples and every 401 after; the change comes right there.
    Voice voice;
    voice.start(45, 1.0f, 1);
    std::vector<float> out;
    // This makes 4114 samples. The exact period is 400.9 samples, so the eleventh peak falls near
    // sample 4109 and the change comes about five samples later, where the sine is still above 99
    // percent of its height.
    renderVoice(voice, out, 100 + 401 * 10 + 4);
    const float steady = largestStep(out);
    GetParam().change(voice);
    // These samples join the ones before the change, so the final check sees the step across the
    // change itself as well as the 100 ms after it.
    renderVoice(voice, out, 4410);
    // Fades and the shortest release may steepen the slope about twofold; an abrupt change at the
    // peak would jump by the whole amplitude, some sixty times the slope.
    EXPECT_LT(largestStep(out), steady * 2.5f) << "steady slope " << steady;
}

INSTANTIATE_TEST_SUITE_P(Changes, TarvessaVoiceClicks,
                         ::testing::Values(ChangeAtPeak{"Release", [](Voice& v) { v.release(); }},
                                           ChangeAtPeak{"StolenForAnotherNote", [](Voice& v) { v.steal(57, 1.0f, 2); }},
                                           ChangeAtPeak{"AllSoundOff", [](Voice& v) { v.fadeOut(); }},
                                           ChangeAtPeak{"SameKeyAgain", [](Voice& v) { v.retrigger(1.0f, 2); }}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TarvessaVoice, ReleaseEndsTheVoiceInItsReleaseTime) {
    Voice voice;
    voice.start(60, 1.0f, 1);
    std::vector<float> out;
    renderVoice(voice, out, 4410);
    voice.release();
    // The release of 0.005 s lasts 220.5 samples at this rate, so 221 is the first whole count
    // that contains it.
    renderVoice(voice, out, 221);  // 5 ms and a little
    EXPECT_FALSE(voice.active());
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(TarvessaVoiceAllocator, ReusesSilentVoicesThenStealsReleasedThenOldest) {
    VoiceAllocator allocator;
    const VoiceSettings settings = sineSettings();
    auto run = [&](int frames) {
        float block[Voice::kMaxFrames];
        for (int i = 0; i < frames; i += Voice::kMaxFrames)
            allocator.render(block, Voice::kMaxFrames, settings, openFilter());
    };
    // Fills every voice, one note each in rising order, so a lower note is also an older one. The
    // notes used below need at least 11 voices for note 50 to be among them.
    for (int note = 40; note < 40 + VoiceAllocator::kVoiceCount; ++note) allocator.noteOn(note, 1.0f);
    EXPECT_EQ(allocator.activeVoices(), VoiceAllocator::kVoiceCount);
    allocator.noteOn(40, 0.5f);  // the same key: no new voice
    EXPECT_EQ(allocator.activeVoices(), VoiceAllocator::kVoiceCount);

    // Tells whether an active voice carries the note. A stolen voice must answer to its new note
    // at once, because nothing is rendered between the calls below.
    auto sounding = [&](int note) {
        for (const Voice& voice : allocator.voices())
            if (voice.active() && voice.note() == note) return true;
        return false;
    };
    // No frames follow this release, so the voice has had no time to end and the next note has to
    // steal it rather than find it silent.
    allocator.noteOff(50, false);
    allocator.noteOn(80, 1.0f);  // takes the released voice, not a held one
    EXPECT_TRUE(sounding(80));
    EXPECT_FALSE(sounding(50));
    EXPECT_TRUE(sounding(41));
    allocator.noteOn(81, 1.0f);  // nothing released: the oldest held note (41; 40 was struck again)
    EXPECT_FALSE(sounding(41));
    EXPECT_TRUE(sounding(40));
    EXPECT_TRUE(sounding(81));

    allocator.releaseAll();
    // 100 ms, twenty times the release time of these settings, so every voice has ended.
    run(4410);
    EXPECT_EQ(allocator.activeVoices(), 0);
}

TEST(TarvessaSynth, AllVoicesStopAfterReleaseSoSilenceCostsNothing) {
    Synth synth;
    ParameterArray values = defaultParameters();
    values[kAmpRelease] = 0.5f;
    values[kResonance] = 1.0f;
    synth.setParameters(values);
    // Notes 30 to 85 in steps of 5 make 12 notes, enough for the check of more than 8 voices.
    for (int note = 30; note < 90; note += 5) synth.midi(0x90, static_cast<std::uint8_t>(note), 127);
    std::vector<float> out(44100);
    synth.render(out.data(), 44100);
    EXPECT_GT(synth.activeVoices(), 8);
    for (int note = 30; note < 90; note += 5) synth.midi(0x80, static_cast<std::uint8_t>(note), 0);
    // A whole second for the release to run out even at full resonance. The loop at the end checks
    // this tail.
    synth.render(out.data(), 44100);
    EXPECT_EQ(synth.activeVoices(), 0);
    for (float sample : out) ASSERT_LE(std::abs(sample), 1.0f);
}

TEST(TarvessaSynth, HeldNotesFollowKeysAndPedal) {
    Synth synth;
    std::vector<float> out(512);
    // The sustain pedal, controller 64, goes down before the keys, so lifting a key later does not
    // end its note.
    synth.midi(0xB0, 64, 127);
    synth.midi(0x90, 60, 100);
    synth.midi(0x90, 127, 100);
    synth.render(out.data(), 512);
    // The held notes are a set of 128 bits in two words: note 60 is bit 60 of the first, and note
    // 127 is bit 127 - 64 = 63 of the second.
    EXPECT_EQ(synth.heldNotes()[0], std::uint64_t{1} << 60);
    EXPECT_EQ(synth.heldNotes()[1], std::uint64_t{1} << 63);
    synth.midi(0x80, 60, 0);
    EXPECT_EQ(synth.heldNotes()[0], std::uint64_t{1} << 60);  // the pedal holds it
    synth.midi(0xB0, 64, 0);
    // Lifting the pedal drops note 60, whose key is already up. Note 127 was never released, which
    // is why only the first word is expected to be empty.
    EXPECT_EQ(synth.heldNotes()[0], 0u);
}

TEST(TarvessaSoftLimiter, IsTransparentBelowTheKneeAndNeverLeavesFullScale) {
    EXPECT_EQ(softLimit(0.3f), 0.3f);
    EXPECT_EQ(softLimit(-0.5f), -0.5f);
    float previous = 0.0f;
    // Walks up in small steps from silence to far beyond full scale: the output may never fall as
    // the input rises, and the negative side must mirror the positive one exactly.
    for (float x = 0.0f; x < 100.0f; x += 0.01f) {
        const float y = softLimit(x);
        EXPECT_LE(y, 1.0f);
        EXPECT_GE(y, previous);
        EXPECT_EQ(softLimit(-x), -y);
        previous = y;
    }
    // Input that is not a finite number becomes silence rather than full scale.
    EXPECT_EQ(softLimit(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(softLimit(INFINITY), 0.0f);
}

}  // namespace
}  // namespace tarvessa
