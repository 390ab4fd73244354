// An instance in a child process of its own, against the real instrument host: it renders what
// the same instance renders in the program, its state (a ZynAddSubFX chunk, Kars's parameters)
// comes out byte for byte as in the program, and a plug-in that crashes or hangs, in process or at
// open, takes only its own child: the program lives on, the instance beside it answers every
// period, and the dead one says how it died.
#include "instrument/VstInstrument.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "instrument/isolation/IsolatedInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/RealTimeScheduling.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace instrumenttest;
using isolation::IsolatedInstrument;
using Health = IsolatedInstrument::Health;
using namespace std::chrono_literals;

namespace {

const std::string kVstDir = "/usr/lib/vst";
constexpr float kRate = 48000.0f;
constexpr int kFrames = 256;
// Long periods, where a test needs every period answered: the child's share of one is far more
// than a busy machine delays it, so a period it misses is a fault.
constexpr int kLongPeriod = 4096;

bool installed(const std::string& name) { return std::filesystem::exists(kVstDir + "/" + name + ".so"); }

IsolatedInstrument isolated() { return IsolatedInstrument(TARVESSA_INSTRUMENT_HOST); }

// Renders `periods` long periods of a stereo driver buffer, a note on at the first.
template <typename Instance>
std::vector<float> play(Instance& instance, int periods) {
    DriverBuffers out(2, kLongPeriod);
    std::vector<float> recording;
    instance.receiveMidi(0, packMidi(0x90, 60, 100));
    for (int period = 0; period < periods; ++period) {
        out.fill(0.0f);
        std::uint64_t clear = 3;
        instance.render(nullptr, 0, out.table(), 2, kLongPeriod, {}, &clear);
        for (int channel = 0; channel < 2; ++channel)
            recording.insert(recording.end(), out.table()[channel], out.table()[channel] + kLongPeriod);
    }
    return recording;
}

TEST(IsolatedInstrument, RendersWhatTheSameInstanceRendersInTheProgram) {
    for (const std::string& name : {kFixtureName, std::string("Nekobi-vst")}) {
        if (name != kFixtureName && !installed(name)) continue;
        TemporaryCatalogue catalogue{{name, name == kFixtureName ? kPluginDir : kVstDir}};
        VstInstrument inProcess(0);
        inProcess.setSampleRate(kRate);
        ASSERT_EQ(inProcess.load(name), 0) << name;
        auto child = isolated();
        ASSERT_EQ(child.load(name, kRate, kLongPeriod), 0) << name << ": " << child.health().describe();
        EXPECT_EQ(child.numOutputs(), inProcess.numOutputs());
        EXPECT_EQ(child.getParameterCount(), inProcess.getParameterCount());
        const auto expected = play(inProcess, 20);
        const auto got = play(child, 20);
        EXPECT_TRUE(got == expected) << name;
        EXPECT_NE(std::count(got.begin(), got.end(), 0.0f), static_cast<std::ptrdiff_t>(got.size())) << name;
        EXPECT_EQ(child.missedPeriods(), 0u) << name;
        inProcess.close();
        child.close();
        EXPECT_EQ(child.health().state, Health::State::Exited) << child.health().describe();
    }
}

// Handed over by render alone, or begun first (the first piece goes at beginRender, the rest
// with render): the whole period is filled, in pieces when it is longer than the block.
TEST(IsolatedInstrument, APeriodGoesOverWholeInPiecesWhetherBegunFirstOrNot) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    struct Case {
        int frames;
        bool begun;
        std::uint64_t answers;  // pieces of the block's 256 frames, for the two periods
    };
    for (const Case& c :
         {Case{600, false, 6}, Case{600, true, 6}, Case{200, false, 2}, Case{200, true, 2}, Case{256, true, 2}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << (c.begun ? "begun first" : "render alone"));
        auto child = isolated();
        // A slow rate: each piece has a long share of time to be answered in, on any machine.
        ASSERT_EQ(child.load(kFixtureName, 1000.0f, 256), 0);
        const auto render = [&](DriverBuffers& buffers, std::uint64_t* clear) {
            if (c.begun) child.beginRender(nullptr, 0, c.frames);
            child.render(nullptr, 0, buffers.table(), 2, c.frames, {}, clear);
        };
        DriverBuffers out(2, c.frames);
        std::uint64_t clear = 3;
        render(out, &clear);
        EXPECT_EQ(clear, 0u);
        // Then added into what another instance played.
        DriverBuffers played(2, c.frames, 1.0f);
        render(played, nullptr);
        for (int n = 0; n < c.frames; ++n) {
            ASSERT_EQ(out.sample(0, n), 0.125f) << "frame " << n;
            ASSERT_EQ(out.sample(1, n), 0.25f) << "frame " << n;
            ASSERT_EQ(played.sample(0, n), 1.125f) << "frame " << n;
        }
        EXPECT_EQ(child.missedPeriods(), 0u);
        EXPECT_EQ(child.answeredPeriods(), c.answers);
    }
}

// A period begun for a child that Reload replaced before the render is not waited for on the new
// child's block: the new child renders the whole period.
TEST(IsolatedInstrument, APeriodBegunBeforeAReloadIsRenderedWholeByTheNewChild) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    auto child = isolated();
    ASSERT_EQ(child.load(kFixtureName, 1000.0f, 256), 0);
    DriverBuffers out(2, 300);
    child.beginRender(nullptr, 0, 300);
    ASSERT_EQ(child.reload(), 0);
    std::uint64_t clear = 3;
    child.render(nullptr, 0, out.table(), 2, 300, {}, &clear);
    for (int n = 0; n < 300; ++n) ASSERT_EQ(out.sample(1, n), 0.25f) << "frame " << n;
    EXPECT_EQ(child.missedPeriods(), 0u);
    EXPECT_EQ(child.answeredPeriods(), 2u);
}

TEST(IsolatedInstrument, StateComesOutByteForByteAsInTheProgram) {
    if (!installed("ZynAddSubFX") || !installed("Kars-vst")) GTEST_SKIP() << "the Debian instruments are missing";
    {
        TemporaryCatalogue catalogue{{"ZynAddSubFX", kVstDir}};
        VstInstrument inProcess(0);
        ASSERT_EQ(inProcess.load("ZynAddSubFX"), 0);
        void* data = nullptr;
        const auto size = inProcess.getChunk(&data);
        ASSERT_GT(size, 0);
        const std::vector<unsigned char> expected(static_cast<unsigned char*>(data),
                                                  static_cast<unsigned char*>(data) + size);
        auto child = isolated();
        ASSERT_EQ(child.load("ZynAddSubFX", VstInstrument::kInitialSampleRate, kFrames), 0);
        std::vector<unsigned char> chunk;
        ASSERT_TRUE(child.getChunk(chunk));
        EXPECT_TRUE(chunk == expected) << chunk.size() << " bytes against " << expected.size();
        // And back in: the bank the program kept reaches the child whole.
        EXPECT_NE(child.setChunk(expected.data(), expected.size()), 0);
        ASSERT_TRUE(child.getChunk(chunk));
        EXPECT_TRUE(chunk == expected);
        inProcess.close();
    }
    {
        TemporaryCatalogue catalogue{{"Kars-vst", kVstDir}};
        VstInstrument inProcess(0);
        ASSERT_EQ(inProcess.load("Kars-vst"), 0);
        auto child = isolated();
        ASSERT_EQ(child.load("Kars-vst", VstInstrument::kInitialSampleRate, kFrames), 0);
        ASSERT_EQ(child.getParameterCount(), inProcess.getParameterCount());
        for (int i = 0; i < inProcess.getParameterCount(); ++i) {
            inProcess.setParameter(i, 0.3f);
            child.setParameter(i, 0.3f);
            const float a = inProcess.getParameter(i);
            const float b = child.getParameter(i);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "parameter " << i;
        }
        char name[VstInstrument::kProgramNameBufferSize + 1] = {};
        inProcess.getProgramName(name);
        EXPECT_EQ(child.getProgramName(), std::string(name));
        inProcess.close();
    }
}

// What the window and the engine ask of an instance besides MIDI, in order with it.
enum class Step { Midi, Render, Release, Panic };
struct ScriptStep {
    Step step;
    std::uint32_t message = 0;
};

// Plays `script` (a Render step is one long period) and records every period's output.
template <typename Instance>
std::vector<float> perform(Instance& instance, const std::vector<ScriptStep>& script) {
    DriverBuffers out(2, kLongPeriod);
    std::vector<float> recording;
    for (const ScriptStep& step : script) {
        switch (step.step) {
        case Step::Midi: instance.receiveMidi(0, step.message); break;
        case Step::Release: instance.releaseSoundingNotes(); break;
        case Step::Panic: instance.queueAllNotesOff(); break;
        case Step::Render:
            out.fill(0.0f);
            instance.render(nullptr, 0, out.table(), 2, kLongPeriod);
            recording.insert(recording.end(), out.table()[0], out.table()[0] + kLongPeriod);
            break;
        }
    }
    return recording;
}

TEST(IsolatedInstrument, ReleasesAndPanicActWhereTheProgramMadeThemAsInTheProgram) {
    // The bundled instrument: its voices hold while the sustain pedal is down and fade once
    // released, so a release that came too early, or that left the pedal down, is heard.
    const std::string name = "Tarvessa";
    const ScriptStep render{Step::Render};
    const auto midi = [](std::uint32_t status, std::uint32_t data1, std::uint32_t data2) {
        return ScriptStep{Step::Midi, packMidi(status, data1, data2)};
    };
    std::vector<ScriptStep> tail(30, render);
    struct Case {
        const char* what;
        std::vector<ScriptStep> script;
    };
    const Case cases[] = {
        {"a note still on its way when released", {midi(0x90, 60, 100), render, midi(0x90, 67, 100), {Step::Release}}},
        // And the pedal is up again after it: a note played after the release fades when let go.
        {"a note held by the pedal",
         {midi(0xB0, 64, 127),
          midi(0x90, 60, 100),
          render,
          midi(0x80, 60, 0),
          render,
          {Step::Release},
          render,
          midi(0x90, 64, 100),
          render,
          midi(0x80, 64, 0)}},
        {"notes on two channels, one still on its way",
         {midi(0x90, 60, 100), midi(0x93, 64, 100), render, midi(0x95, 72, 100), {Step::Release}}},
        {"panic after a note still on its way", {midi(0x90, 60, 100), render, midi(0x90, 64, 100), {Step::Panic}}},
    };
    TemporaryCatalogue catalogue{{name, kPluginDir}};
    for (const Case& c : cases) {
        std::vector<ScriptStep> script = c.script;
        script.insert(script.end(), tail.begin(), tail.end());
        VstInstrument inProcess(0);
        inProcess.setSampleRate(kRate);
        ASSERT_EQ(inProcess.load(name), 0);
        auto child = isolated();
        ASSERT_EQ(child.load(name, kRate, kLongPeriod), 0) << child.health().describe();
        const auto expected = perform(inProcess, script);
        const auto got = perform(child, script);
        // What is compared must have sounded and then ended, or equal recordings prove nothing.
        ASSERT_NE(std::count(expected.begin(), expected.end(), 0.0f), static_cast<std::ptrdiff_t>(expected.size()))
            << c.what;
        EXPECT_TRUE(std::all_of(expected.end() - kLongPeriod, expected.end(), [](float v) { return v == 0.0f; }))
            << c.what << ": the program's instance still sounds; the tail is too short";
        EXPECT_TRUE(got == expected) << c.what;
        EXPECT_EQ(child.missedPeriods(), 0u) << c.what;
        inProcess.close();
        child.close();
    }
}

TEST(IsolatedInstance, AProgramChangeTakenFromMidiMarksItModifiedAsInTheProgram) {
    const std::string name = "Tarvessa";
    TemporaryCatalogue catalogue{{name, kPluginDir}};
    isolation::IsolatedInstance instance(0, TARVESSA_INSTRUMENT_HOST);
    ASSERT_EQ(instance.load(name, kRate, kLongPeriod), 0) << instance.child().health().describe();
    DriverBuffers out(2, kLongPeriod);
    const auto period = [&] { instance.render(nullptr, 0, out.table(), 2, kLongPeriod, {}, nullptr); };
    // Only channel 2 plays it: a program change on channel 1 never reaches the plug-in.
    instance.setMidiChannel(2);
    instance.setModified(false);
    instance.receiveMidi(0, packMidi(0xC0, 3), {});
    for (int i = 0; i < 3; ++i) period();
    instance.collectStateChange();
    EXPECT_FALSE(instance.isModified()) << "a program change the routing filtered out";

    const std::uint64_t before = instance.child().answeredPeriods();
    instance.receiveMidi(0, packMidi(0xC1, 3), {});
    ASSERT_TRUE(testsupport::waitUntil(20s, [&] {
        period();
        instance.collectStateChange();
        return instance.isModified();
    }));
    EXPECT_GT(instance.child().answeredPeriods(), before);
    EXPECT_LT(instance.millisecondsSinceStateChange(), 60000u);

    // Saved meanwhile: a change not collected yet is forgotten, as in the program.
    instance.receiveMidi(0, packMidi(0xC1, 4), {});
    const std::uint64_t handed = instance.child().answeredPeriods();
    ASSERT_TRUE(testsupport::waitUntil(20s, [&] {
        period();
        return instance.child().answeredPeriods() > handed;
    }));
    instance.setModified(false);
    instance.collectStateChange();
    EXPECT_FALSE(instance.isModified());
}

// The faulty fixtures fault once this file exists (see FaultyInstrument.cpp).
struct Trigger {
    testsupport::TempDirectory folder;
    std::string file = folder.path() + "/fault";
    testsupport::ScopedEnvironment environment{"TARVESSA_FIXTURE_TRIGGER", file};
    void pull() const { std::ofstream(file) << "now"; }
};

// One period of two children, as the engine renders them: both begun, then both collected.
void renderBoth(IsolatedInstrument& first, IsolatedInstrument& second, DriverBuffers& out, int frames) {
    out.fill(0.0f);
    std::uint64_t clear = 3;
    first.beginRender(nullptr, 0, frames);
    second.beginRender(nullptr, 0, frames);
    first.render(nullptr, 0, out.table(), 2, frames, {}, &clear);
    second.render(nullptr, 0, out.table(), 2, frames, {}, &clear);
}

TEST(IsolatedInstrument, ACrashInProcessTakesOnlyItsOwnChildAndTheOtherPlaysOn) {
    Trigger trigger;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}, {"TarvessaCrashesInProcess", kPluginDir}};
    auto steady = isolated();
    auto faulty = isolated();
    ASSERT_EQ(steady.load(kFixtureName, kRate, kLongPeriod), 0);
    ASSERT_EQ(faulty.load("TarvessaCrashesInProcess", kRate, kLongPeriod), 0);

    DriverBuffers out(2, kLongPeriod);
    int periods = 0;
    const auto period = [&] {
        renderBoth(faulty, steady, out, kLongPeriod);
        ++periods;
        // The steady instance is in every period, whatever its neighbour does.
        ASSERT_EQ(out.table()[0][kLongPeriod - 1], 0.125f) << "period " << periods;
    };
    for (int i = 0; i < 10; ++i) period();
    EXPECT_EQ(faulty.health().state, Health::State::Running);
    trigger.pull();
    ASSERT_TRUE(testsupport::waitUntil(20s, [&] {
        period();
        return faulty.health().state != Health::State::Running;
    }));
    const auto health = faulty.health();
    EXPECT_EQ(health.state, Health::State::Killed);
    EXPECT_EQ(health.signal, SIGSEGV);
    EXPECT_NE(health.describe().find("SIGSEGV"), std::string::npos) << health.describe();
    for (int i = 0; i < 10; ++i) period();
    EXPECT_EQ(steady.missedPeriods(), 0u);
    EXPECT_EQ(steady.answeredPeriods(), static_cast<std::uint64_t>(periods));
}

// Whether every thread of a process may run on more than one core (or the machine has but one).
bool noThreadBoundToOneCore(pid_t pid) {
    if (std::thread::hardware_concurrency() < 2) return true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        const pid_t thread = std::stoi(task.path().filename().string());
        if (::sched_getaffinity(thread, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) == 1) return false;
    }
    return true;
}

// A plug-in spinning in its process call on the core its render thread shares with the audio
// thread, at the driver's real-time priority where the system grants it: the audio thread takes
// the core back, frees the spinning child from it, and the instance beside it, on the same core,
// plays on after the moment of the hang.
TEST(IsolatedInstrument, ABusyLoopInProcessHoldsNeitherTheAudioThreadNorTheInstanceBesideIt) {
    // On one core the spinning child has nowhere else to go: it holds the core from every child
    // of its priority, wherever they were bound.
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    Trigger trigger;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}, {"TarvessaSpinsInProcess", kPluginDir}};
    const int driverPriority = testsupport::systemGrantsRealTime(20) ? 20 : 0;
    // Periods of about 21 ms: the share of one a child is waited for is far more than a busy
    // machine delays a thread.
    constexpr int kPeriod = 1024;
    auto steady = isolated();
    auto spinning = isolated();
    ASSERT_EQ(spinning.load("TarvessaSpinsInProcess", kRate, kPeriod, driverPriority), 0);
    ASSERT_EQ(steady.load(kFixtureName, kRate, kPeriod, driverPriority), 0);

    constexpr int kBefore = 20;
    constexpr int kAfter = 100;
    std::uint64_t steadyMissedAtTheHang = 0;
    std::uint64_t steadyMissedLater = 0;
    std::thread audio([&] {
        if (driverPriority > 0) {
            const sched_param parameters{driverPriority};
            ASSERT_EQ(::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &parameters), 0);
        }
        DriverBuffers out(2, kPeriod);
        const auto length = std::chrono::microseconds(static_cast<std::int64_t>(kPeriod * 1e6 / kRate));
        auto next = std::chrono::steady_clock::now();
        for (int period = 0; period < kBefore + kAfter; ++period) {
            if (period == kBefore) trigger.pull();
            // The half after the hang: the spinning child is long off the shared core.
            if (period == kBefore + kAfter / 2) steadyMissedAtTheHang = steady.missedPeriods();
            renderBoth(spinning, steady, out, kPeriod);
            next += length;
            std::this_thread::sleep_until(next);
        }
        steadyMissedLater = steady.missedPeriods() - steadyMissedAtTheHang;
    });
    audio.join();
    EXPECT_GE(spinning.missedPeriods(), static_cast<std::uint64_t>(kAfter - 2)) << "the fixture never spun";
    EXPECT_EQ(steadyMissedLater, 0u) << "the instance beside the spinning one still misses its periods ("
                                     << steadyMissedAtTheHang << " at the hang)";
    EXPECT_TRUE(noThreadBoundToOneCore(spinning.pid())) << "the spinning child still holds a core";
    const pid_t pid = spinning.pid();
    spinning.close(100ms);
    EXPECT_NE(::kill(pid, 0), 0) << "the spinning child is still there";
}

TEST(IsolatedInstrument, AHangIsReportedAfterTwoSecondsOfPeriodsAndCloseKillsIt) {
    Trigger trigger;
    TemporaryCatalogue catalogue{{"TarvessaHangsInProcess", kPluginDir}};
    auto faulty = isolated();
    ASSERT_EQ(faulty.load("TarvessaHangsInProcess", kRate, kLongPeriod), 0);
    DriverBuffers out(2, kLongPeriod);
    const auto render = [&] { faulty.render(nullptr, 0, out.table(), 2, kLongPeriod); };
    render();
    EXPECT_EQ(faulty.missedPeriods(), 0u);
    trigger.pull();
    // Frames, not wall time, decide: two seconds of periods the child did not answer.
    const int twoSeconds = static_cast<int>(2 * kRate) / kLongPeriod + 1;
    int rendered = 0;
    while (faulty.health().state == Health::State::Running && rendered < 10 * twoSeconds) {
        render();
        ++rendered;
    }
    const auto health = faulty.health();
    EXPECT_EQ(health.state, Health::State::Hung) << health.describe();
    EXPECT_GE(rendered, twoSeconds - 2);
    EXPECT_GE(faulty.missedPeriods(), static_cast<std::uint64_t>(twoSeconds - 2));
    const pid_t pid = faulty.pid();
    faulty.close(100ms);
    EXPECT_EQ(faulty.health().state, Health::State::Killed);
    EXPECT_NE(::kill(pid, 0), 0) << "the hung child is still there";
}

TEST(IsolatedInstrument, ACrashAtOpenIsALoadThatFailedWithItsSignal) {
    TemporaryCatalogue catalogue{{"TarvessaCrashesAtOpen", kPluginDir}};
    auto faulty = isolated();
    EXPECT_NE(faulty.load("TarvessaCrashesAtOpen", kRate, kFrames), 0);
    ASSERT_TRUE(testsupport::waitUntil(10s, [&] { return faulty.health().state != Health::State::Running; }));
    EXPECT_EQ(faulty.health().state, Health::State::Killed);
    EXPECT_EQ(faulty.health().signal, SIGABRT);
    // Rendering what never opened is silence, not a wait.
    DriverBuffers out(2, kFrames);
    faulty.render(nullptr, 0, out.table(), 2, kFrames);
    EXPECT_EQ(out.table()[0][0], 0.0f);
}

TEST(IsolatedInstrument, AnEditorThatCrashesAsItOpensTakesOnlyItsChild) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}, {"TarvessaCrashesInEditor", kPluginDir}};
    auto steady = isolated();
    auto faulty = isolated();
    ASSERT_EQ(steady.load(kFixtureName, kRate, kLongPeriod), 0);
    ASSERT_EQ(faulty.load("TarvessaCrashesInEditor", kRate, kLongPeriod), 0);
    ASSERT_TRUE(faulty.hasEditor());
    // Any window will do: the editor dies before it looks at it.
    EXPECT_NE(faulty.openEditor(0x200001), 0);
    ASSERT_TRUE(testsupport::waitUntil(10s, [&] { return faulty.health().state != Health::State::Running; }));
    EXPECT_EQ(faulty.health().state, Health::State::Killed);
    EXPECT_EQ(faulty.health().signal, SIGSEGV);
    // The dead one's calls answer at once with nothing; the other instance plays on.
    int width = 0;
    int height = 0;
    EXPECT_NE(faulty.getEditorSize(width, height), 0);
    DriverBuffers out(2, kLongPeriod);
    for (int period = 0; period < 5; ++period) {
        out.fill(0.0f);
        std::uint64_t clear = 3;
        faulty.render(nullptr, 0, out.table(), 2, kLongPeriod, {}, &clear);
        steady.render(nullptr, 0, out.table(), 2, kLongPeriod, {}, &clear);
        EXPECT_EQ(out.sample(0, kLongPeriod - 1), 0.125f) << "period " << period;
    }
    EXPECT_EQ(steady.missedPeriods(), 0u);
}

// Whether a long period after `message` sounds.
bool sounds(IsolatedInstrument& instance, std::uint32_t message) {
    DriverBuffers out(2, kLongPeriod);
    instance.receiveMidi(0, message);
    bool heard = false;
    for (int period = 0; period < 3; ++period) {
        out.fill(0.0f);
        instance.render(nullptr, 0, out.table(), 2, kLongPeriod);
        for (int n = 0; n < kLongPeriod; ++n) heard = heard || out.sample(0, n) != 0.0f;
    }
    return heard;
}

TEST(IsolatedInstrument, ReloadBringsADeadChildBackWithItsRoutingAndTheKeptState) {
    if (!installed("Kars-vst")) GTEST_SKIP() << "Kars-vst is missing";
    TemporaryCatalogue catalogue{{"Kars-vst", kVstDir}};
    auto instance = isolated();
    ASSERT_EQ(instance.load("Kars-vst", kRate, kLongPeriod), 0);
    // Only MIDI channel 2 plays it.
    instance.setRouting(-1, 2, false, 0, 127, 0);
    const int last = instance.getParameterCount() - 1;
    ASSERT_GE(last, 0);
    instance.setParameter(last, 0.75f);
    const float kept = instance.getParameter(last);

    ::kill(instance.pid(), SIGKILL);
    ASSERT_TRUE(testsupport::waitUntil(10s, [&] { return instance.health().state != Health::State::Running; }));
    EXPECT_NE(instance.health().describe().find("SIGKILL"), std::string::npos) << instance.health().describe();
    EXPECT_FALSE(sounds(instance, packMidi(0x91, 60, 100)));

    ASSERT_EQ(instance.reload(), 0) << instance.health().describe();
    EXPECT_EQ(instance.health().state, Health::State::Running);
    instance.setParameter(last, kept);
    EXPECT_EQ(instance.getParameter(last), kept);
    EXPECT_FALSE(sounds(instance, packMidi(0x90, 60, 100))) << "channel 1 passed the routing kept";
    EXPECT_TRUE(sounds(instance, packMidi(0x91, 62, 100)));
}

TEST(IsolatedInstrument, ReloadReplacesAHungChild) {
    Trigger trigger;
    TemporaryCatalogue catalogue{{"TarvessaHangsInProcess", kPluginDir}};
    auto instance = isolated();
    ASSERT_EQ(instance.load("TarvessaHangsInProcess", kRate, kLongPeriod), 0);
    trigger.pull();
    DriverBuffers out(2, kLongPeriod);
    ASSERT_TRUE(testsupport::waitUntil(60s, [&] {
        instance.render(nullptr, 0, out.table(), 2, kLongPeriod);
        return instance.health().state == Health::State::Hung;
    }));
    const pid_t hung = instance.pid();
    std::filesystem::remove(trigger.file);
    ASSERT_EQ(instance.reload(), 0);
    EXPECT_NE(::kill(hung, 0), 0);
    EXPECT_NE(instance.pid(), hung);
    EXPECT_TRUE(testsupport::waitUntil(20s, [&] {
        instance.render(nullptr, 0, out.table(), 2, kLongPeriod);
        return instance.answeredPeriods() > 0;
    }));
}

TEST(IsolatedInstrument, TheChildKeepsNoneOfTheProgramsDescriptors) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    // Inheritable, as a plug-in or library of the program might leave one.
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);
    const auto target = [](const std::filesystem::path& link) {
        std::error_code error;
        return std::filesystem::read_symlink(link, error).string();
    };
    const std::string pipe = target("/proc/self/fd/" + std::to_string(leaked[0]));
    auto child = isolated();
    ASSERT_EQ(child.load(kFixtureName, kRate, kFrames), 0);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd"))
        EXPECT_NE(target(entry.path()), pipe) << entry.path();
    ::close(leaked[0]);
    ::close(leaked[1]);
}

TEST(IsolatedInstrument, AnInstrumentThatIsNotThereFailsLikeInTheProgram) {
    TemporaryCatalogue catalogue;
    VstInstrument inProcess(0);
    auto child = isolated();
    EXPECT_EQ(child.load("NoSuchInstrument", kRate, kFrames), inProcess.load("NoSuchInstrument"));
}

}  // namespace
