// The engine with its instances each in a child process of its own, against a private JACK
// server: the bundled instrument holds a note while the instance beside it crashes in its
// process call; what JACK records of the bundled instrument has no gap, and the engine says which
// instance died and by which signal.

#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RealTimeScheduling.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Signal.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"

#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "engine/Application.h"
#include "engine/SlotParameters.h"
#include "instrument/Instance.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "platform/RenderThreadPriority.h"
#include "plugins/fixture/Rendezvous.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

const std::string kBundled = "Tarvessa";
const std::string kCrashing = "TarvessaCrashesInProcess";
// Long periods: the child's share of one is far more than a busy machine delays it.
constexpr int kRate = 44100;
constexpr int kPeriod = 2048;

// The first frame from `from` on that starts a whole period of silence, or -1.
std::int64_t firstSilentPeriod(const std::vector<float>& samples, std::size_t from) {
    return testsupport::firstSilentStretch(samples, from, static_cast<std::size_t>(kPeriod));
}

isolation::IsolatedInstance* isolatedIn(Application& engine, int slot) {
    return dynamic_cast<isolation::IsolatedInstance*>(engine.getInstance(slot));
}

TEST(IsolatedEngine, ACrashInOneInstanceLeavesTheBundledInstrumentPlayingWithoutAGap) {
    testsupport::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    testsupport::TempDirectory folder;
    const std::string triggerFile = folder.path() + "/fault";
    const testsupport::ScopedEnvironment trigger("TARVESSA_FIXTURE_TRIGGER", triggerFile);
    instrumenttest::TemporaryCatalogue catalogue{{kBundled, instrumenttest::kPluginDir},
                                                 {kCrashing, instrumenttest::kPluginDir}};
    enginetest::CountingWindow window;
    Application engine(Application::AudioFactory{}, Application::MidiFactory{});
    engine.start(&window);
    engine.setInstanceIsolation(true, TARVESSA_INSTRUMENT_HOST);
    const int bundled = engine.openInstrument(kBundled);
    const int crashing = engine.openInstrument(kCrashing);
    ASSERT_GE(bundled, 0);
    ASSERT_GE(crashing, 0);
    // Each in its own child: neither is an instance of this process.
    EXPECT_EQ(engine.getInstrument(bundled), nullptr);
    ASSERT_NE(isolatedIn(engine, bundled), nullptr);
    ASSERT_NE(isolatedIn(engine, crashing), nullptr);
    EXPECT_NE(isolatedIn(engine, crashing)->child().pid(), ::getpid());
    // The crashing one plays on the same pair, so its silence would be the bundled one's gap.
    engine.setOutputPair(crashing, 0, 1);

    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    const auto driver = driverIndexByName(engine, std::string("Asio JACK"));
    ASSERT_TRUE(driver.has_value());
    ASSERT_EQ(engine.setDriver(*driver), 0);
    JackRecorder recorder("recorder", 1, 30.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(waitUntil(10s, [&] { return recorder.connectFrom("Tarvessa:out_1", 0); }));

    engine.dispatchMidi(0, instrumenttest::packMidi(0x90, 57, 100));
    recorder.start();
    // Sounding: the note reached the child and came back through the hand-over.
    ASSERT_TRUE(waitUntil(20s, [&] {
        const auto samples = recorder.channel(0);
        return std::any_of(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 1e-3f; });
    }));
    EXPECT_FALSE(engine.getInstance(crashing)->failure().failed);

    std::vector<float> heard;
    std::size_t onset = 0;
    const auto takes = testsupport::takeAgainWhileLate(3, [&](testsupport::Take& take) {
        const int xrunsBefore = recorder.xruns();
        const std::uint64_t missedBefore = isolatedIn(engine, bundled)->child().missedPeriods();
        recorder.start();
        ASSERT_TRUE(waitUntil(20s, [&] { return recorder.frames() > static_cast<std::size_t>(kRate / 2); }));
        // The first take crashes the child; a later one reloads it, and the new child crashes at
        // its first period (the trigger is still there).
        if (take.number == 1) {
            std::ofstream(triggerFile) << "now";
        } else {
            engine.getInstance(crashing)->reload();
        }
        ASSERT_TRUE(waitUntil(20s, [&] { return engine.getInstance(crashing)->failure().failed; }));
        const std::size_t crashedBy = recorder.frames();
        ASSERT_TRUE(waitUntil(20s, [&] { return recorder.frames() > crashedBy + kRate / 2; }));
        recorder.stop();
        EXPECT_TRUE(recorder.waitForCycles(4));  // a late period is reported a little after it
        heard = recorder.channel(0);
        onset = static_cast<std::size_t>(
            std::find_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 1e-3f; }) - heard.begin());
        const bool whole =
            firstSilentPeriod(heard, onset) < 0 && isolatedIn(engine, bundled)->child().missedPeriods() == missedBefore;
        take.late = !whole && recorder.xruns() != xrunsBefore;
    });
    if (::testing::Test::HasFatalFailure()) return;
    if (takes.late) std::cout << "every take ran into a late period of the server\n";
    EXPECT_LT(onset, heard.size() / 4) << "the bundled instrument was not heard from the start";
    EXPECT_EQ(firstSilentPeriod(heard, onset), -1) << "a gap in the bundled instrument's sound";

    const Instance::Failure failure = engine.getInstance(crashing)->failure();
    EXPECT_TRUE(failure.failed);
    EXPECT_NE(failure.how.find("SIGSEGV"), std::string::npos) << failure.how;
    EXPECT_EQ(engine.getInstance(crashing)->name(), kCrashing);
    EXPECT_FALSE(engine.getInstance(bundled)->failure().failed) << engine.getInstance(bundled)->failure().how;
    // The window of the dead one closes as any other; the engine ends cleanly.
    EXPECT_EQ(engine.closeInstrument(crashing), 0);
    EXPECT_EQ(engine.shutdown(), 0);
}

// The generic editor and the Program menu read texts through the dispatcher with room of their
// own: an isolated instance gives them the same texts as the instance in the program.
TEST(IsolatedEngine, ParameterAndProgramTextsAreThoseOfTheInstanceInTheProgram) {
    for (const std::string name : {"Kars-vst", "amsynth_vst"}) {
        if (!std::filesystem::exists("/usr/lib/vst/" + name + ".so")) continue;
        instrumenttest::TemporaryCatalogue catalogue{{name, "/usr/lib/vst"}};
        std::vector<std::string> texts[2];
        for (const bool isolated : {false, true}) {
            Application engine(Application::AudioFactory{}, Application::MidiFactory{});
            engine.setInstanceIsolation(isolated, TARVESSA_INSTRUMENT_HOST);
            const int slot = engine.openInstrument(name);
            ASSERT_GE(slot, 0) << name;
            ASSERT_EQ(engine.getInstrument(slot) == nullptr, isolated);
            const ParameterModel model = parameterModelOf(engine, slot);
            auto& seen = texts[isolated ? 1 : 0];
            for (int i = 0; i < model.parameterCount(); ++i) {
                seen.push_back(model.parameterName(i));
                seen.push_back(model.parameterLabel(i));
                seen.push_back(model.parameterDisplay(i));
            }
            for (int i = 0; i < std::min(model.programCount(), 8); ++i) seen.push_back(model.programName(i));
            seen.push_back(model.currentProgramName());
            engine.shutdown();
        }
        EXPECT_EQ(texts[1], texts[0]) << name;
        EXPECT_GT(std::count_if(texts[0].begin(), texts[0].end(), [](const std::string& t) { return !t.empty(); }), 3)
            << name;
    }
}

// A child's render thread starts one below the priority of the driver's thread and follows it when
// another driver plays: here from a driver that left 12 to a JACK server without real-time
// scheduling, whose process thread runs at normal priority.
TEST(IsolatedEngine, ChildrenRenderBelowTheDriverThreadsPriorityAndFollowANewDriver) {
    instrumenttest::TemporaryCatalogue catalogue{{kBundled, instrumenttest::kPluginDir}};
    enginetest::CountingWindow window;
    Application engine(Application::AudioFactory{}, Application::MidiFactory{});
    engine.start(&window);
    engine.setInstanceIsolation(true, TARVESSA_INSTRUMENT_HOST);
    platform::setRenderThreadPriority(12);
    const int slot = engine.openInstrument(kBundled);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(isolatedIn(engine, slot)->child().renderPriority(), testsupport::systemGrantsRealTime(11) ? 11 : 0);

    testsupport::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.running()) << server.failure();
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    const auto driver = driverIndexByName(engine, std::string("Asio JACK"));
    ASSERT_TRUE(driver.has_value());
    ASSERT_EQ(engine.setDriver(*driver), 0);
    EXPECT_EQ(platform::renderThreadPriority(), 0);
    EXPECT_EQ(isolatedIn(engine, slot)->child().renderPriority(), 0);
    EXPECT_TRUE(testsupport::realTimeThreads(isolatedIn(engine, slot)->child().pid()).empty());
    EXPECT_FALSE(engine.instanceFailure(slot).failed);
    EXPECT_EQ(engine.shutdown(), 0);
}

// The board the rendezvous instrument's instances meet on, in a file every process maps.
class SharedBoard {
public:
    explicit SharedBoard(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(RendezvousBoard)) != 0) return;
        void* mapped = ::mmap(nullptr, sizeof(RendezvousBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED) board_ = static_cast<RendezvousBoard*>(mapped);
    }
    ~SharedBoard() {
        if (board_ != nullptr) ::munmap(board_, sizeof(RendezvousBoard));
    }
    SharedBoard(const SharedBoard&) = delete;
    SharedBoard& operator=(const SharedBoard&) = delete;
    RendezvousBoard* operator->() const { return board_; }
    bool ok() const { return board_ != nullptr; }

private:
    RendezvousBoard* board_ = nullptr;
};

// Every child is handed its period before any is waited for, and the instance in the program
// renders while they do. Each process call of the rendezvous instrument waits, seconds at most,
// until the calls of every instance of the period have begun: rendered one after another, no two
// calls would ever be inside at once; side by side, every period's three are.
TEST(IsolatedEngine, ThePeriodsOfEveryChildAndOfTheProgramRunSideBySide) {
    const std::string kRendezvous = "TarvessaRendezvous";
    testsupport::TempDirectory folder;
    const std::string boardFile = folder.path() + "/board";
    SharedBoard board(boardFile);
    ASSERT_TRUE(board.ok());
    const testsupport::ScopedEnvironment sharing("TARVESSA_FIXTURE_RENDEZVOUS", boardFile);
    instrumenttest::TemporaryCatalogue catalogue{{kRendezvous, instrumenttest::kPluginDir}};
    enginetest::CountingWindow window;
    Application engine(Application::AudioFactory{}, Application::MidiFactory{});
    engine.start(&window);
    // The instance of the program takes the first slot: the children are begun before it all the same.
    engine.setInstanceIsolation(false, TARVESSA_INSTRUMENT_HOST);
    const int here = engine.openInstrument(kRendezvous);
    engine.setInstanceIsolation(true);
    const int first = engine.openInstrument(kRendezvous);
    const int second = engine.openInstrument(kRendezvous);
    ASSERT_GE(here, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_EQ(isolatedIn(engine, here), nullptr);
    for (const int slot : {first, second}) {
        ASSERT_NE(isolatedIn(engine, slot), nullptr);
        // However long the machine keeps a child from its period, it is waited for: a period
        // given up would only hide what this test looks at.
        isolatedIn(engine, slot)->child().setLeastWait(10s);
    }

    constexpr std::uint32_t kParties = 3;
    constexpr int kPeriods = 6;
    // Shorter than a sub-block: one process call per instance and period.
    constexpr int kFrames = 32;
    board->parties.store(kParties, std::memory_order_release);
    enginetest::Buffers out(2, kFrames);
    for (int period = 0; period < kPeriods; ++period) {
        out.fill(0.0f);
        engine.render(nullptr, 0, out.table(), 2, kFrames);
        // All three were heard, each once.
        for (int n = 0; n < kFrames; ++n) ASSERT_EQ(out.sample(0, n), 3 * kRendezvousLevel) << period << ", " << n;
    }
    board->parties.store(0, std::memory_order_release);

    ASSERT_EQ(board->visitCount.load(), kParties * kPeriods);
    std::vector<RendezvousVisit> visits(board->visits, board->visits + kParties * kPeriods);
    std::sort(visits.begin(), visits.end(), [](const auto& a, const auto& b) { return a.ticket < b.ticket; });
    for (std::size_t round = 0; round < kPeriods; ++round) {
        const auto begin = visits.begin() + static_cast<std::ptrdiff_t>(round * kParties);
        const auto end = begin + kParties;
        std::vector<std::int32_t> pids;
        std::int64_t lastIn = 0;
        std::int64_t firstOut = std::numeric_limits<std::int64_t>::max();
        for (auto visit = begin; visit != end; ++visit) {
            pids.push_back(visit->pid);
            lastIn = std::max(lastIn, visit->enteredNanoseconds);
            firstOut = std::min(firstOut, visit->leftNanoseconds);
        }
        std::sort(pids.begin(), pids.end());
        EXPECT_EQ(std::unique(pids.begin(), pids.end()), pids.end()) << "period " << round << ": not one call each";
        EXPECT_LT(lastIn, firstOut) << "period " << round << ": a call ended before another began";
    }
    for (const int slot : {first, second}) EXPECT_EQ(isolatedIn(engine, slot)->child().missedPeriods(), 0u);
    EXPECT_EQ(engine.shutdown(), 0);
}

}  // namespace
