// One JACK client for audio and MIDI, and notes that start at their frame: the engine with the
// real audio facade and the real MIDI-in devices, a private JACK server, JACK MIDI senders (our
// own, and jack_midiseq), the fixture instrument and a recorder on what we play. The JACK driver
// ("Asio JACK") and ALSA's jack PCM device ("Direct X") take turns. The cases on a note's timing
// run with the plug-in in the program and in a child process of its own. The cases of a suite share
// one server.

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/RealEngine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"
#include "tests/support/jack/XrunCounter.h"

#include "app/record/Recording.h"
#include "audio/Audio.h"
#include "instrument/VstInstrument.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "instrument/vst/VstAbi.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

using enginetest::kAlsaDevice;
using enginetest::RealEngine;

using testsupport::waitUntil;

std::vector<std::string> jackPorts() {
    std::string output;
    testsupport::runCommand({"jack_lsp"}, &output);
    std::vector<std::string> ports;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) ports.push_back(line);
    }
    return ports;
}

// The clients that have ports, but for the server's own and the senders'.
std::set<std::string> clientsBut(const std::set<std::string>& others) {
    std::set<std::string> clients;
    for (const std::string& port : jackPorts()) {
        const std::string client = port.substr(0, port.find(':'));
        if (client != "system" && others.count(client) == 0) clients.insert(client);
    }
    return clients;
}

bool hasPort(const std::string& name) {
    const auto ports = jackPorts();
    return std::find(ports.begin(), ports.end(), name) != ports.end();
}

// Where the instance's plug-in runs: in the program, or in an instrument host of its own.
struct Placement {
    const char* name;
    bool isolated;
};

void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.name; }

// The fixture on the JACK driver, sounding while a note is held, and a recorder on what it
// plays, already recording; null when something could not be set up.
std::unique_ptr<JackRecorder> playGatedFixtureOnJack(RealEngine& e, const Placement& placement) {
    e.fixture.config().logProcessCalls = 0;
    e.fixture.config().gateOnNotes = 1;
    // A fixture in a child reads its choice from the environment it inherits as it starts.
    const testsupport::ScopedEnvironment gate("TARVESSA_FIXTURE_GATE_ON_NOTES", "1");
    if (placement.isolated) e.engine.setInstanceIsolation(true, TARVESSA_INSTRUMENT_HOST);
    e.openFixture();
    if (placement.isolated && dynamic_cast<isolation::IsolatedInstance*>(e.engine.getInstance(0)) == nullptr)
        return nullptr;
    if (e.useJack() != 0) return nullptr;
    auto recorder = std::make_unique<JackRecorder>("recorder", 1, 20.0);
    if (!recorder->ok() || !waitUntil(10s, [&] { return recorder->connectFrom("Tarvessa:out_1", 0); })) return nullptr;
    recorder->start();
    if (!waitUntil(10s, [&] { return recorder->frames() > 1024; })) return nullptr;
    return recorder;
}

class JackOneClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new testsupport::TempDirectory();
        // ALSA reads .asoundrc from HOME once per process: the same HOME for every case.
        std::ofstream(home_->file(".asoundrc")) << "pcm.tarvessajack {\n"
                                                   "  type jack\n"
                                                   "  playback_ports { 0 system:playback_1 1 system:playback_2 }\n"
                                                   "}\n"
                                                   "pcm.tarvessaout {\n"
                                                   "  type plug\n"
                                                   "  slave.pcm \"tarvessajack\"\n"
                                                   "  hint { show on description \""
                                                << kAlsaDevice << "\" }\n}\n";
        homeVariable_ = new testsupport::ScopedEnvironment("HOME", home_->path());
        server_ = new testsupport::JackServer(44100, 256);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete homeVariable_;
        delete home_;
    }
    void SetUp() override { ASSERT_TRUE(server_->running()) << server_->failure(); }

    static testsupport::JackServer* server_;
    static testsupport::TempDirectory* home_;
    static testsupport::ScopedEnvironment* homeVariable_;
};

testsupport::JackServer* JackOneClient::server_ = nullptr;
testsupport::TempDirectory* JackOneClient::home_ = nullptr;
testsupport::ScopedEnvironment* JackOneClient::homeVariable_ = nullptr;

// The cases on when a note sounds, with the plug-in in the program and in a child: the child
// renders the period the program hands it, and its notes keep their frames through the hand-over.
class JackOneClientTiming : public JackOneClient, public ::testing::WithParamInterface<Placement> {
protected:
    // Periods a child missed gave silence and held its notes back to a later period, as a late
    // cycle of the server would: the notes sent meanwhile prove nothing. 0 in the program.
    static std::uint64_t missedPeriods(RealEngine& e) {
        auto* child = dynamic_cast<isolation::IsolatedInstance*>(e.engine.getInstance(0));
        return child != nullptr ? child->child().missedPeriods() : 0;
    }
};

INSTANTIATE_TEST_SUITE_P(Placements, JackOneClientTiming,
                         ::testing::Values(Placement{"InProcess", false}, Placement{"Isolated", true}),
                         [](const ::testing::TestParamInfo<Placement>& placement) {
                             return std::string(placement.param.name);
                         });

TEST_F(JackOneClient, OneClientCarriesAudioAndMidiWhileBothAreOnJackAndTwoDoWithDirectX) {
    testsupport::ChildProcess sequencer({"jack_midiseq", "keys", "44100", "0", "60", "22050"});
    ASSERT_TRUE(waitUntil(10s, [] { return hasPort("keys:out"); }));
    RealEngine e;
    ASSERT_EQ(e.engine.getMidiInName(0), "keys:out");

    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(e.useJack(), 0);
        EXPECT_EQ(clientsBut({"keys"}), std::set<std::string>{"Tarvessa"});
        EXPECT_TRUE(hasPort("Tarvessa:midi_in_1"));
        EXPECT_TRUE(hasPort("Tarvessa:out_1"));

        // ALSA's JACK plug-in opens a client of its own, under a name its configuration gives.
        ASSERT_EQ(e.useDirectX(), 0);
        const auto clients = clientsBut({"keys"});
        EXPECT_EQ(clients.size(), 2u) << ::testing::PrintToString(clients);
        EXPECT_EQ(clients.count("Tarvessa"), 1u) << ::testing::PrintToString(clients);
        EXPECT_TRUE(hasPort("Tarvessa:midi_in_1"));
        EXPECT_FALSE(hasPort("Tarvessa:out_1"));
    }
    // No driver at all: the MIDI-in devices keep the client.
    ASSERT_EQ(e.engine.setDriver(-1), 0);
    EXPECT_EQ(clientsBut({"keys"}), std::set<std::string>{"Tarvessa"});
}

// Notes go on and off while the driver changes between JACK and Direct X: the instrument hears
// every note on and every note off, once each and in order, and the last word is a note off.
TEST_F(JackOneClient, SwitchingDriversWhileNotesPlayLosesNoNoteAndLeavesNoneStuck) {
    miditest::JackTestSender keys("notes");
    ASSERT_TRUE(keys.ready());
    RealEngine e;
    e.fixture.config().logProcessCalls = 0;
    const std::int32_t effect = e.openFixture();
    ASSERT_EQ(e.useJack(), 0);
    // A client still busy when the server's next cycle starts misses that cycle, MIDI included:
    // a run with late cycles proves nothing either way.
    testsupport::XrunWatch watch("xruns");
    ASSERT_TRUE(watch.ok());

    constexpr int kNotes = 80;
    std::atomic<bool> played{false};
    std::thread player([&] {
        for (int note = 0; note < kNotes; ++note) {
            const auto key = static_cast<std::uint8_t>(48 + note % 24);
            EXPECT_TRUE(keys.send({{0x90, key, 100}}));
            keys.waitForCycles(2);
            EXPECT_TRUE(keys.send({{0x80, key, 0}}));
            keys.waitForCycles(1);
        }
        played.store(true);
    });
    int switches = 0;
    while (!played.load()) {
        EXPECT_EQ(switches % 2 == 0 ? e.useDirectX() : e.useJack(), 0);
        ++switches;
        keys.waitForCycles(3);
    }
    player.join();
    // Queued messages leave at one per sub-block: a few periods see them all out.
    keys.waitForCycles(20);
    e.engine.shutdown();
    EXPECT_GE(switches, 4);

    std::vector<std::pair<std::uint8_t, std::uint8_t>> heard;  // status, key
    for (const FixtureCall& call : e.fixture.callsOf(effect)) {
        if (call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents) {
            heard.emplace_back(call.midi[0], call.midi[1]);
        }
    }
    if (heard.size() != 2u * kNotes && watch.xruns() > 0) {
        GTEST_SKIP() << "the server ran " << watch.xruns() << " cycles late; " << heard.size() << " messages heard";
    }
    ASSERT_EQ(heard.size(), 2u * kNotes) << "after " << switches << " switches";
    for (int note = 0; note < kNotes; ++note) {
        const auto key = static_cast<std::uint8_t>(48 + note % 24);
        EXPECT_EQ(heard[2 * note], std::make_pair(std::uint8_t{0x90}, key)) << "note " << note;
        EXPECT_EQ(heard[2 * note + 1], std::make_pair(std::uint8_t{0x80}, key)) << "note " << note;
    }
}

// Notes sent at chosen frames of a period start in what we play within the 44-frame sub-block
// that holds their frame: at or before it, and less than a sub-block before. (Applied at the top
// of the period instead, a note sent at frame 200 would start 200 frames early; held back to the
// child's next period, a whole period late.)
TEST_P(JackOneClientTiming, NotesStartInTheSubBlockThatHoldsTheirFrame) {
    miditest::JackTestSender keys("notes");
    ASSERT_TRUE(keys.ready());
    RealEngine e;
    const auto playing = playGatedFixtureOnJack(e, GetParam());
    ASSERT_NE(playing, nullptr);
    JackRecorder& recorder = *playing;

    const jack_nframes_t offsets[] = {0, 1, 43, 44, 45, 100, 131, 132, 200, 219, 220, 255};
    std::vector<jack_nframes_t> noteFrames;
    std::vector<bool> answered;  // whether the child answered every period around the note
    for (const jack_nframes_t offset : offsets) {
        jack_nframes_t cycle = 0;
        const std::uint64_t missedBefore = missedPeriods(e);
        ASSERT_TRUE(keys.sendAt({{offset, {0x90, 60, 100}}}, cycle));
        noteFrames.push_back(cycle + offset);
        ASSERT_TRUE(keys.waitForCycles(3));
        answered.push_back(missedPeriods(e) == missedBefore);
        ASSERT_TRUE(keys.sendAt({{0, {0x80, 60, 0}}}, cycle));
        ASSERT_TRUE(keys.waitForCycles(3));
    }
    recorder.stop();

    // A busy machine makes the server miss periods: a note is judged only where the recording
    // runs on unbroken around it.
    constexpr std::int64_t kAround = 300;
    const std::vector<float> x = recorder.channel(0);
    int judged = 0;
    for (std::size_t i = 0; i < noteFrames.size(); ++i) {
        const std::int64_t noteAt = recorder.indexOfFrameTime(noteFrames[i]);
        if (!answered[i] || noteAt < kAround ||
            recorder.indexOfFrameTime(noteFrames[i] - kAround) != noteAt - kAround ||
            recorder.indexOfFrameTime(noteFrames[i] + kAround) != noteAt + kAround) {
            continue;
        }
        ++judged;
        // The first sounding frame around the note, which follows a silent stretch.
        std::int64_t onset = -1;
        for (std::int64_t n = noteAt - kAround; n < noteAt + kAround && onset < 0; ++n) {
            if (x[static_cast<std::size_t>(n)] > 0.06f) onset = n;
        }
        ASSERT_GE(onset, 0) << "offset " << offsets[i];
        EXPECT_LE(onset, noteAt) << "offset " << offsets[i];
        EXPECT_GT(onset, noteAt - VstInstrument::kSubBlockFrames) << "offset " << offsets[i];
    }
    EXPECT_GE(judged, static_cast<int>(noteFrames.size()) / 2) << "too many periods missed to judge";
}

// A note held when its sender goes away never gets its note off: the device watch that finds the
// sender gone releases it in the plug-in, at the next block.
TEST_F(JackOneClient, ANoteHeldWhenItsSenderGoesAwayIsReleasedAtTheNextWatch) {
    auto keys = std::make_unique<miditest::JackTestSender>("notes");
    ASSERT_TRUE(keys->ready());
    RealEngine e;
    e.fixture.config().logProcessCalls = 0;
    const std::int32_t effect = e.openFixture();
    ASSERT_EQ(e.useJack(), 0);
    const auto heard = [&](std::uint8_t status) {
        int count = 0;
        for (const FixtureCall& call : e.fixture.callsOf(effect)) {
            count += call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents &&
                     call.midi[0] == status && call.midi[1] == 60;
        }
        return count;
    };
    // A busy server may run a cycle late and lose it: the note is played until it is heard.
    ASSERT_TRUE(waitUntil(20s, [&] {
        if (heard(0x90) > 0) return true;
        keys->send({{0x90, 60, 100}});
        return keys->waitForCycles(4) && heard(0x90) > 0;
    }));
    e.engine.watchDevices();
    ASSERT_TRUE(keys->waitForCycles(4));
    EXPECT_EQ(heard(0x80), 0) << "the sender is still there";

    keys.reset();
    EXPECT_TRUE(waitUntil(20s, [&] {
        e.engine.watchDevices();
        return heard(0x80) == 1;
    })) << "the note was not released";
}

// Two ports in one period: a note on at frame 50 of one port and its note off at frame 200 of the
// other. Each goes in the sub-block that holds its frame, whichever port is read first: the note
// sounds from sub-block 1 to sub-block 4. (Read port after port, the note off would go first
// and hold the note on back behind it: the note would start late and never stop.)
TEST_P(JackOneClientTiming, MessagesOfTwoPortsInOnePeriodGoInTheOrderOfTheirFrames) {
    miditest::JackTestSender first("notes");
    miditest::JackTestSender second("more-notes");
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    RealEngine e;
    const auto playing = playGatedFixtureOnJack(e, GetParam());
    ASSERT_NE(playing, nullptr);
    JackRecorder& recorder = *playing;

    constexpr jack_nframes_t kOnAt = 50;
    constexpr jack_nframes_t kOffAt = 200;
    struct Round {
        miditest::JackTestSender* on;
        miditest::JackTestSender* off;
    };
    const Round rounds[] = {{&second, &first}, {&first, &second}, {&second, &first}, {&first, &second}};
    std::vector<jack_nframes_t> cycles;
    for (const Round& round : rounds) {
        const std::vector<miditest::JackTestSender::TimedEvent> on{{kOnAt, {0x90, 60, 100}}};
        const std::vector<miditest::JackTestSender::TimedEvent> off{{kOffAt, {0x80, 60, 0}}};
        const jack_nframes_t target = jack_frame_time(first.client()) + 4 * 256;
        round.on->armAt(on, target);
        round.off->armAt(off, target);
        jack_nframes_t onCycle = 0;
        jack_nframes_t offCycle = 0;
        const std::uint64_t missedBefore = missedPeriods(e);
        ASSERT_TRUE(round.on->waitUntilSent(on, onCycle));
        ASSERT_TRUE(round.off->waitUntilSent(off, offCycle));
        ASSERT_TRUE(first.waitForCycles(4));
        // A sender that missed the cycle wrote in the next, a child that missed a period played
        // the note late: nothing to judge in this round.
        if (onCycle == offCycle && missedPeriods(e) == missedBefore) cycles.push_back(onCycle);
    }
    recorder.stop();

    constexpr std::int64_t kAround = 300;
    const std::vector<float> x = recorder.channel(0);
    int judged = 0;
    for (const jack_nframes_t cycle : cycles) {
        const std::int64_t start = recorder.indexOfFrameTime(cycle);
        if (start < kAround || recorder.indexOfFrameTime(cycle - kAround) != start - kAround ||
            recorder.indexOfFrameTime(cycle + 2 * kAround) != start + 2 * kAround) {
            continue;  // the server missed periods around it
        }
        ++judged;
        std::int64_t onset = -1;
        std::int64_t end = -1;  // the first silent frame after the onset
        for (std::int64_t n = start - kAround; n < start + 2 * kAround && end < 0; ++n) {
            const bool sounds = x[static_cast<std::size_t>(n)] > 0.06f;
            if (onset < 0 && sounds) onset = n;
            if (onset >= 0 && !sounds) end = n;
        }
        ASSERT_GE(onset, 0) << "cycle " << cycle;
        ASSERT_GE(end, 0) << "cycle " << cycle << ": the note did not stop";
        // Each within the sub-block that holds its frame: 44-87 for the note on, 176-219 for the off.
        EXPECT_LE(onset - start, static_cast<std::int64_t>(kOnAt)) << "cycle " << cycle;
        EXPECT_GT(onset - start, static_cast<std::int64_t>(kOnAt) - VstInstrument::kSubBlockFrames)
            << "cycle " << cycle;
        EXPECT_LE(end - start, static_cast<std::int64_t>(kOffAt)) << "cycle " << cycle;
        EXPECT_GT(end - start, static_cast<std::int64_t>(kOffAt) - VstInstrument::kSubBlockFrames) << "cycle " << cycle;
    }
    EXPECT_GE(judged, 1) << "too many periods missed to judge";
}

// A take on the JACK driver, whose eight pairs are there whatever the machine has: the window
// plays into the third pair, so the file holds the first three pairs, the sound on channels 5
// and 6 where the window plays it, and nothing of the five pairs above.
TEST_F(JackOneClient, ATakeHoldsThePairsUpToTheHighestAWindowPlaysInto) {
    RealEngine e;
    e.fixture.config().logProcessCalls = 0;
    e.fixture.config().outputValues[0] = 0.25f;
    e.fixture.config().outputValues[1] = -0.5f;
    e.openFixture();
    ASSERT_EQ(e.useJack(), 0);
    ASSERT_GE(e.engine.getOutputCount(), 16);
    ASSERT_EQ(e.engine.setOutputPair(0, 4, 5), 0);
    ASSERT_EQ(e.engine.getOutputChannelsInUse(), 6);

    testsupport::TempDirectory takes;
    const std::string take = takes.file("take.wav");
    Recording recording;
    std::string error;
    ASSERT_TRUE(recording.start(take, e.engine.getOutputCount(), e.engine.getSampleRate(), error,
                                WavWriter::Existing::Refuse, e.engine.getOutputChannelsInUse()))
        << error;
    ASSERT_TRUE(e.engine.setRenderTap(recording.tap()));
    ASSERT_TRUE(waitUntil(20s, [&] { return recording.seconds() >= 0.25; }));
    ASSERT_TRUE(e.engine.setRenderTap(nullptr));
    const Recording::Summary summary = recording.finish();
    ASSERT_TRUE(summary.ok) << summary.error;

    SF_INFO info{};
    SNDFILE* file = sf_open(take.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    ASSERT_EQ(info.channels, 6);
    ASSERT_GT(info.frames, 0);
    const float expected[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.25f, -0.5f};
    // The last frame: the instrument sounds by then, whenever its first block came.
    const std::size_t last = static_cast<std::size_t>(info.frames - 1) * 6;
    for (std::size_t channel = 0; channel < 6; ++channel)
        EXPECT_EQ(samples[last + channel], expected[channel]) << "channel " << channel + 1;
}

}  // namespace
