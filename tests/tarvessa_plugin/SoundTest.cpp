// The instrument's sound, heard through the plug-in interface as a host drives it.
#include "tests/tarvessa_plugin/Patches.h"
#include "tests/tarvessa_plugin/PluginHost.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace tarvessatest {
namespace {

// Matches the default sample rate of PluginHost, for the tests that do not choose their own.
constexpr double kRate = 44100.0;

// Each test gets a fresh effect, so parameters and sounding notes do not carry over. A failed
// assertion in SetUp keeps the test body from running on a null effect.
class TarvessaSound : public ::testing::Test {
protected:
    PluginHost host{TARVESSA_PLUGIN_PATH};
    void SetUp() override { ASSERT_TRUE(host.loaded()); }
};

TEST(TarvessaPitch, HeldA4SoundsAt440HzAtEverySampleRate) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        PluginHost host(TARVESSA_PLUGIN_PATH, true, rate);
        ASSERT_TRUE(host.loaded());
        setPlainSine(host);
        host.noteOn(69, 100);
        const std::vector<float> out = host.render(static_cast<int>(rate));
        // The first tenth of a second is left out so that the start of the note does not disturb
        // the measurement. The tolerance of 0.5 % is 2.2 Hz.
        const double hz = frequencyOf(out, rate, static_cast<std::size_t>(rate * 0.1), out.size());
        EXPECT_NEAR(hz, 440.0, 440.0 * 0.005) << "at " << rate << " Hz";
    }
}

TEST(TarvessaPitch, PlaysWithoutOpenOrBlockSizeThroughTheAddingProcessInSmallBlocks) {
    // Hosts that never send effOpen, effSetBlockSize or effMainsChanged and call `process` in
    // blocks of 44 frames still get the right note.
    PluginHost host(TARVESSA_PLUGIN_PATH, false);
    ASSERT_TRUE(host.loaded());
    setPlainSine(host);
    host.noteOn(69, 100);
    host.render(0);  // sends the note
    // The adding process sums into its buffers, so they must start at zero for the result to be
    // the plug-in's output alone.
    std::vector<float> left(44100, 0.0f), right(44100, 0.0f);
    for (std::size_t done = 0; done < left.size(); done += 44) {
        float* outputs[2] = {left.data() + done, right.data() + done};
        // 44100 is not a multiple of 44: after 1002 full blocks the last call asks for the
        // remaining 12 frames.
        host.effect()->process(host.effect(), nullptr, outputs,
                               static_cast<std::int32_t>(std::min<std::size_t>(44, left.size() - done)));
    }
    EXPECT_NEAR(frequencyOf(left, kRate, 4410, left.size()), 440.0, 2.2);
    EXPECT_EQ(left, right);
}

TEST_F(TarvessaSound, PitchBendMovesByTheBendRange) {
    setPlainSine(host);
    host.setParameter(kBendRange, stepValue(kBendRange, 2));
    // Both data bytes at 127 make the largest 14-bit bend, 16383. It is queued ahead of the note,
    // so the pitch is bent from the start; two semitones above 440 Hz is about 493.9 Hz.
    host.midi(0xE0, 0x7F, 0x7F);
    host.noteOn(69, 100);
    const std::vector<float> out = host.render(44100);
    EXPECT_NEAR(frequencyOf(out, kRate, 4410, out.size()), 440.0 * std::pow(2.0, 2.0 / 12.0), 2.5);
}

// Level of the difference between neighbouring samples: weighs each partial by its frequency.
double brightness(const std::vector<float>& samples, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from + 1; i < samples.size(); ++i) {
        const double difference = samples[i] - samples[i - 1];
        sum += difference * difference;
    }
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

TEST(TarvessaTimbre, LowCutoffDarkensTheSaw) {
    auto brightnessAt = [](float cutoff) {
        PluginHost host(TARVESSA_PLUGIN_PATH);
        host.setParameter(kCutoff, cutoff);
        host.setParameter(kFilterEnvAmount, 0.5f);
        host.noteOn(48, 127);
        const std::vector<float> out = host.render(22050);
        // Dividing by the level leaves a measure of spectrum alone. A filter that merely made the
        // sound quieter would lower both values and leave the ratio unchanged.
        return brightness(out, 4410) / rms(out, 4410);
    };
    EXPECT_LT(brightnessAt(0.25f), brightnessAt(1.0f) * 0.3);
}

TEST_F(TarvessaSound, SecondOscillatorFollowsItsSemitoneSetting) {
    setPlainSine(host);
    host.setParameter(kOsc2Wave, stepValue(kOsc2Wave, static_cast<int>(OscillatorWave::Sine)));
    // Has to follow setPlainSine, which sets the mix to the first oscillator alone.
    host.setParameter(kOscMix, 1.0f);
    // Setting 24 is unison, so 24 + 12 is one octave up: 880 Hz for A4.
    host.setParameter(kOsc2Semitones, stepValue(kOsc2Semitones, 24 + 12));
    host.noteOn(69, 100);
    const std::vector<float> out = host.render(22050);
    EXPECT_NEAR(frequencyOf(out, kRate, 2205, out.size()), 880.0, 4.4);
}

TEST_F(TarvessaSound, DetunedOscillatorsBeat) {
    setPlainSine(host);
    host.setParameter(kOsc2Wave, stepValue(kOsc2Wave, static_cast<int>(OscillatorWave::Sine)));
    // Equal shares let the two sines nearly cancel when they are in opposite phase, which gives
    // the deep minimum the test looks for.
    host.setParameter(kOscMix, 0.5f);
    host.setParameter(kDetune, 1.0f);  // 50 cents apart: about 13 beats a second at A4
    host.noteOn(69, 100);
    const std::vector<float> out = host.render(44100);
    double loudest = 0.0, quietest = 1.0;
    // A window of 441 frames is 10 ms, long enough for about four cycles of A4 and short against a
    // beat of roughly 77 ms, so some windows fall near the loudest point and some near the
    // quietest.
    for (std::size_t from = 4410; from + 441 <= out.size(); from += 441) {
        const double level = rms(out, from, from + 441);
        loudest = std::max(loudest, level);
        quietest = std::min(quietest, level);
    }
    EXPECT_GT(loudest, quietest * 3.0);
}

TEST_F(TarvessaSound, LevelFollowsVelocity) {
    setPlainSine(host);
    double previous = 0.0;
    for (int velocity : {20, 64, 127}) {
        host.noteOn(60, velocity);
        const std::vector<float> out = host.render(22050);
        host.noteOff(60);
        // Lets the note die away before the next velocity, or its remainder would add to the next
        // level.
        host.render(22050);
        const double level = rms(out, 4410);
        // With previous at 0, the first round only requires some sound; the later ones require a
        // clear rise each time.
        EXPECT_GT(level, previous * 1.5) << "velocity " << velocity;
        previous = level;
    }
}

TEST_F(TarvessaSound, ReleaseEndsInExactSilence) {
    host.noteOn(48, 127);
    host.noteOn(55, 127);
    // Without proof that the notes sounded, an instrument that plays nothing would pass the
    // silence check.
    ASSERT_GT(rms(host.render(22050)), 0.01);
    host.noteOff(48);
    host.noteOff(55);
    // The default release is a tenth of a second; after that the output is exactly zero.
    const std::vector<float> tail = host.render(44100);
    // Compared with zero exactly: a tail that keeps decaying without being ended would fail,
    // however quiet it is. Half a second is five times the release.
    EXPECT_EQ(peak(tail, 22050), 0.0f);
}

TEST_F(TarvessaSound, EightFullVelocityNotesStayWithinFullScaleAtTheLoudestSettings) {
    // Moving the cutoff shifts the resonance across the partials of the chord, so the loudest case
    // need not lie at either end of the range.
    for (float cutoff : {0.15f, 0.35f, 0.55f, 0.8f, 1.0f}) {
        setLoudest(host, cutoff);
        for (int note : {36, 40, 43, 48, 52, 55, 60, 64}) host.noteOn(note, 127);
        const std::vector<float> out = host.render(44100);
        EXPECT_LE(peak(out), 1.0f) << "cutoff " << cutoff;
        // The lower bound keeps the full-scale check meaningful, since a nearly silent output
        // would pass it too.
        EXPECT_GT(peak(out), 0.5f) << "cutoff " << cutoff;
        // All Sound Off, followed by a tenth of a second, clears the chord so that the next cutoff
        // does not start on top of its remains.
        host.controlChange(120, 0);
        host.render(4410);
    }
}

TEST_F(TarvessaSound, SilenceAfterNotesCostsNoMoreThanSilenceBefore) {
    // Times one second of audio and keeps the fastest of five runs, because interruptions by the
    // system can only make a run slower.
    auto secondOfSilence = [this] {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            host.render(44100, 256);
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    };
    // Has to be measured before the first note, as the baseline of an instrument that has not
    // played yet.
    const double before = secondOfSilence();
    host.setParameter(kResonance, 0.9f);
    host.setParameter(kAmpRelease, 0.7f);  // a long tail that decays towards the smallest numbers
    for (int note : {36, 43, 48, 55, 60, 64, 67, 72}) host.noteOn(note, 127);
    host.render(44100);
    for (int note : {36, 43, 48, 55, 60, 64, 67, 72}) host.noteOff(note);
    const std::vector<float> tail = host.render(44100 * 4);
    // Makes sure that the second timing covers true silence and not voices that are still ringing.
    ASSERT_EQ(peak(tail, tail.size() - 44100), 0.0f);
    const double after = secondOfSilence();
    // The fixed 2 ms matter when the baseline is tiny: 0.5 ms before allows 3 ms after, where a
    // factor alone would fail on timer noise.
    EXPECT_LE(after, before * 2.0 + 0.002) << "before " << before << " s, after " << after << " s";
}

TEST(TarvessaProcess, AddingProcessAddsAndProcessReplacingReplaces) {
    PluginHost replacing(TARVESSA_PLUGIN_PATH);
    PluginHost adding(TARVESSA_PLUGIN_PATH);
    ASSERT_TRUE(replacing.loaded() && adding.loaded());
    // Rendering advances an instrument's state, so each way of processing gets its own instance
    // with the same notes. render(0) delivers them without using up any audio.
    for (PluginHost* host : {&replacing, &adding}) {
        host->noteOn(57, 110);
        host->noteOn(64, 90);
        host->render(0);
    }
    constexpr int kFrames = 4096;
    // The non-zero filling tells the two apart: a plug-in sample of 0.2 must give 0.2 when
    // replacing and 0.7 when adding.
    std::vector<float> replaced[2] = {std::vector<float>(kFrames, 0.5f), std::vector<float>(kFrames, 0.5f)};
    std::vector<float> added[2] = {std::vector<float>(kFrames, 0.5f), std::vector<float>(kFrames, 0.5f)};
    for (int done = 0; done < kFrames; done += 512) {
        float* r[2] = {replaced[0].data() + done, replaced[1].data() + done};
        float* a[2] = {added[0].data() + done, added[1].data() + done};
        replacing.effect()->processReplacing(replacing.effect(), nullptr, r, 512);
        adding.effect()->process(adding.effect(), nullptr, a, 512);
    }
    ASSERT_GT(rms(replaced[0]), 0.01);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_FLOAT_EQ(added[channel][static_cast<std::size_t>(i)],
                            replaced[channel][static_cast<std::size_t>(i)] + 0.5f)
                << "channel " << channel << " frame " << i;
}

// The step into the sample at from is included, measured from its predecessor, which is why the
// loop starts at 1 at the earliest. An empty range gives 0.
float largestStep(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    float largest = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, samples.size()); ++i)
        largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
    return largest;
}

TEST_F(TarvessaSound, NotesStartAndEndWithoutClicks) {
    // A low sine changes slowly: a jump at the start or the end would stand out from its slope. The
    // shortest release may steepen it a little (about twice here); stopping dead on the peak would
    // jump by the whole amplitude, sixty times the slope.
    setPlainSine(host);
    host.noteOn(45, 127);
    // 110 Hz: the note ends on a peak, 100 samples into a cycle.
    std::vector<float> out = host.render(22050 + 100);
    host.noteOff(45);
    const std::vector<float> tail = host.render(4410);
    // Joined into one signal, so that the step across the boundary between the two renders, where
    // the release begins, is measured as well.
    out.insert(out.end(), tail.begin(), tail.end());
    // Reference slope of the held sine, taken after the attack and before the note ends at frame
    // 22150.
    const float steady = largestStep(out, 4410, 22050);
    ASSERT_GT(steady, 0.0f);
    EXPECT_LE(largestStep(out, 0, 4410), steady * 1.05f);
    EXPECT_LE(largestStep(out, 22050, out.size()), steady * 2.5f);
    // The last 10 ms must be exactly zero, so the shortest release has to finish within 90 ms.
    EXPECT_EQ(peak(out, out.size() - 441), 0.0f);
}

TEST_F(TarvessaSound, EventsPlayAtTheirFrameInsideTheBlock) {
    setPlainSine(host);
    host.noteOn(69, 127, 300);
    const std::vector<float> out = host.render(512, 512);
    // Frames 0 to 299 must be untouched silence. An event applied at the start of the block would
    // already sound there.
    EXPECT_EQ(peak(out, 0, 300), 0.0f);
    EXPECT_GT(peak(out, 300), 0.0f);
}

TEST_F(TarvessaSound, SkipsEventsThatAreNotMidiAndEmptyEntries) {
    setPlainSine(host);
    VstEvent sysex{};
    sysex.type = 6;  // a SysEx event: its bytes live elsewhere and are not ours to read
    // The filling makes any pointer taken from this payload invalid, so following one would show
    // up.
    std::memset(sysex.data, 0xFF, sizeof sysex.data);
    VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = 24;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 69;
    note.midiData[2] = 100;
    std::array<std::uint8_t, sizeof(VstEvents) + sizeof(VstEvent*)> storage{};
    auto* events = reinterpret_cast<VstEvents*>(storage.data());
    events->numEvents = 3;
    // The list runs past the two entries the structure declares, as hosts allocate it.
    auto* slots = reinterpret_cast<VstEvent**>(storage.data() + offsetof(VstEvents, events));
    slots[0] = &sysex;
    slots[1] = nullptr;
    slots[2] = reinterpret_cast<VstEvent*>(&note);
    // A list counts as handled even when entries in it are skipped; a null list is reported with
    // 0.
    EXPECT_EQ(host.dispatch(vst::effProcessEvents, 0, 0, events), 1);
    EXPECT_EQ(host.dispatch(vst::effProcessEvents, 0, 0, nullptr), 0);
    const std::vector<float> out = host.render(22050);
    // The note sits behind both skipped entries, so hearing it proves that they do not end the
    // walk through the list.
    EXPECT_NEAR(frequencyOf(out, kRate, 2205, out.size()), 440.0, 2.2);
}

// One way to silence notes: the controller number sent, whether the sustain pedal is held, and the
// number of frames after which the output must be exactly zero.
struct SilencingCase {
    const char* name;
    int controller;
    bool pedalDown;
    int framesToSilence;
};

class TarvessaSilencing : public TarvessaSound, public ::testing::WithParamInterface<SilencingCase> {};

TEST_P(TarvessaSilencing, SilencesEveryNote) {
    const SilencingCase& c = GetParam();
    host.setParameter(kAmpRelease, 0.2f);  // about 22 ms
    if (c.pedalDown) host.controlChange(64, 127);
    for (int note : {48, 52, 55, 60}) host.noteOn(note, 100);
    host.render(4410);
    // With the pedal down the keys are released first, so only the pedal holds the notes when the
    // controller arrives. Without it the keys are still down.
    if (c.pedalDown)
        for (int note : {48, 52, 55, 60}) host.noteOff(note);
    host.controlChange(c.controller, 0);
    const std::vector<float> out = host.render(c.framesToSilence + 4410);
    EXPECT_EQ(peak(out, static_cast<std::size_t>(c.framesToSilence)), 0.0f);
}

// The limit of 2205 frames is 50 ms, enough for the 22 ms release to finish. The 441 frames for
// controller 120 are 10 ms, less than that release, so letting the notes fade normally would fail.
INSTANTIATE_TEST_SUITE_P(Controllers, TarvessaSilencing,
                         ::testing::Values(SilencingCase{"AllNotesOff", 123, false, 2205},
                                           SilencingCase{"AllNotesOffWithPedalDown", 123, true, 2205},
                                           SilencingCase{"AllSoundOffDespiteLongRelease", 120, true, 441}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TarvessaSound, SustainPedalHoldsReleasedNotesUntilLifted) {
    host.controlChange(64, 127);
    host.noteOn(60, 100);
    host.render(4410);
    host.noteOff(60);
    // Listens half a second after the key went up, well past the default release, so only the
    // pedal can be keeping the note alive.
    EXPECT_GT(rms(host.render(44100), 22050), 0.01);
    host.controlChange(64, 0);
    EXPECT_EQ(peak(host.render(44100), 22050), 0.0f);
}

TEST(TarvessaTempo, SyncedLfoFollowsTheHostsTempo) {
    // A square LFO of one beat swings the pitch up for half a beat, then down.
    auto pitchAfterHalfABeatAt = [](double tempo) {
        PluginHost host(TARVESSA_PLUGIN_PATH);
        setPlainSine(host);
        host.setParameter(kLfoSync, 1.0f);
        host.setParameter(kLfoWave, stepValue(kLfoWave, static_cast<int>(LfoWave::Square)));
        // The middle of the slice from 6/14 to 7/14, so rounding cannot tip the choice into a
        // neighbouring one.
        host.setParameter(kLfoRate, 6.5f / 14.0f);              // 1/4
        host.setParameter(kLfoPitch, std::sqrt(1.0f / 12.0f));  // one semitone
        // Needed before rendering: until a tempo is set, the host answers the time request with
        // null.
        host.setTempo(tempo);
        host.noteOn(69, 100);
        const std::vector<float> out = host.render(44100);
        // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and this
        // lambda has to return the pitch.
        EXPECT_FALSE(host.calls(vst::audioMasterGetTime).empty());
        // Between 0.27 s and 0.48 s: past half a beat at 120 bpm, not yet at 60 bpm.
        return frequencyOf(out, kRate, 11907, 21168);
    };
    // A beat at 120 bpm lasts 0.5 s, so the window lies in its lower half: about 415.3 Hz. At 60
    // bpm the upper half lasts until 0.5 s, which gives about 466.2 Hz.
    EXPECT_NEAR(pitchAfterHalfABeatAt(120.0), 440.0 * std::pow(2.0, -1.0 / 12.0), 3.0);
    EXPECT_NEAR(pitchAfterHalfABeatAt(60.0), 440.0 * std::pow(2.0, 1.0 / 12.0), 3.0);
}

TEST_F(TarvessaSound, FreeLfoDoesNotAskTheHostForTime) {
    host.noteOn(60, 100);
    host.render(4410);
    // The host records a request even when it has no tempo to give, so an empty list proves that
    // none was made.
    EXPECT_TRUE(host.calls(vst::audioMasterGetTime).empty());
}

TEST_F(TarvessaSound, EveryFactoryProgramPlaysAndFallsSilent) {
    // All programs run on the same instance, so each one has to fall silent before the next is
    // measured.
    for (int program = 0; program < host.effect()->numPrograms; ++program) {
        host.dispatch(vst::effSetProgram, 0, program);
        for (int note : {48, 60, 64, 67}) host.noteOn(note, 100);
        const std::vector<float> held = host.render(44100);
        for (int note : {48, 60, 64, 67}) host.noteOff(note);
        const std::vector<float> tail = host.render(44100 * 3);
        // Room for 24 characters and the terminator; zeroed, so it reads as an empty string if
        // nothing is written.
        char name[25] = {};
        host.dispatch(vst::effGetProgramName, 0, 0, name);
        EXPECT_GT(rms(held, 0, 22050), 0.01) << name;  // the first half second: plucks decay
        EXPECT_LE(peak(held), 1.0f) << name;
        EXPECT_EQ(peak(tail, tail.size() - 4410), 0.0f) << name;
    }
}

TEST(TarvessaInstances, InstancesInOneProcessAreIndependent) {
    PluginHost first(TARVESSA_PLUGIN_PATH);
    PluginHost second(TARVESSA_PLUGIN_PATH);
    // An instance that nobody touches shows what second should be. State shared through the
    // library would let the changes and the note in first leak into second.
    PluginHost reference(TARVESSA_PLUGIN_PATH);
    first.setParameter(kCutoff, 0.1f);
    first.dispatch(vst::effSetProgram, 0, 5);
    first.noteOn(40, 127);
    first.render(4410);
    EXPECT_EQ(second.dispatch(vst::effGetProgram), 0);
    EXPECT_EQ(second.parameter(kCutoff), reference.parameter(kCutoff));
    second.noteOn(64, 90);
    reference.noteOn(64, 90);
    // Sample for sample and without tolerance: two instances given the same input must compute
    // identical output.
    EXPECT_EQ(second.render(8192), reference.render(8192));
}

}  // namespace
}  // namespace tarvessatest
