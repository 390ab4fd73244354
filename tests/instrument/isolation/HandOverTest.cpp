// The shared-memory hand-over between the program and an instance's child: the block's layout
// and the child's checks of a block it is given, a round trip through a real second process, a
// child that answers late or not at all, and the end of the render loop.
#include "instrument/isolation/ChildHandOver.h"
#include "instrument/isolation/HandOverLayout.h"
#include "instrument/isolation/HostHandOver.h"
#include "instrument/isolation/SharedBlock.h"
#include "tests/instrument/isolation/EchoChild.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace isolation;
using namespace std::chrono_literals;

namespace {

// Long enough for any busy machine to run the other side: only a fault reaches it.
constexpr auto kGenerous = 10s;

SharedBlock stereoBlock(std::uint32_t maxFrames = 256) {
    SharedBlock block(*HandOverLayout::forCounts(2, 2, maxFrames));
    EXPECT_TRUE(block.valid()) << block.error();
    return block;
}

// Hands one period of `frames` with input 0 at `level` and the given messages; true when answered.
bool handPeriod(HostHandOver& host, std::uint32_t frames, float level, std::initializer_list<std::uint32_t> messages,
                std::chrono::nanoseconds limit = kGenerous) {
    if (!host.claim(frames)) return false;
    for (std::uint32_t frame = 0; frame < frames; ++frame) host.input(0)[frame] = level;
    for (const auto message : messages) EXPECT_TRUE(host.addEvent(message, 0, platform::FrameStamp::at(7)));
    return host.handOver(frames, limit);
}

// Whether a thread of this process sleeps in the kernel ('S' in its stat line).
bool sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// A child's render loop on a thread of this process, and the program's side of its block.
struct ChildOnAThread {
    ChildOnAThread()
        : child([this] {
              thread = ::gettid();
              echo.run(side);
          }) {}
    ~ChildOnAThread() { stop(); }
    // The render loop's thread, once it runs (0 if it never does).
    pid_t renderThread() {
        EXPECT_TRUE(testsupport::waitUntil(kGenerous, [&] { return thread.load() != 0; }));
        return thread.load();
    }
    // Ends the render loop; what the child kept may be read after.
    void stop() {
        if (!child.joinable()) return;
        host.close();
        child.join();
    }

    SharedBlock block = stereoBlock();
    ChildHandOver side{block};
    HostHandOver host{block};
    isolationtest::EchoChild echo;
    std::atomic<pid_t> thread{0};
    std::thread child;
};

TEST(HandOverLayout, RefusesCountsBeyondTheBounds) {
    struct Case {
        std::uint32_t inputs, outputs, frames, events;
        bool accepted;
    };
    const Case cases[] = {
        {0, 2, 256, kMaxEvents, true},         {2, 2, kMaxFrames, kMaxEvents, true},
        {2, 2, 0, kMaxEvents, false},          {2, 2, kMaxFrames + 1, kMaxEvents, false},
        {kMaxChannels + 1, 2, 256, 16, false}, {2, kMaxChannels + 1, 256, 16, false},
        {2, 2, 256, kMaxEvents + 1, false},    {kMaxChannels, kMaxChannels, kMaxFrames, kMaxEvents, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HandOverLayout::forCounts(c.inputs, c.outputs, c.frames, c.events).has_value(), c.accepted)
            << c.inputs << " in, " << c.outputs << " out, " << c.frames << " frames, " << c.events << " events";
    }
}

TEST(HandOverLayout, PartsNeitherOverlapNorLeaveTheBlock) {
    const auto layout = *HandOverLayout::forCounts(3, 5, 300, 100);
    std::size_t end = layout.eventsOffset() + 100 * sizeof(HandOverEvent);
    EXPECT_GE(layout.eventsOffset(), sizeof(HandOverHeader));
    for (std::uint32_t channel = 0; channel < 8; ++channel) {
        const auto offset = channel < 3 ? layout.inputOffset(channel) : layout.outputOffset(channel - 3);
        EXPECT_GE(offset, end) << "channel " << channel;
        EXPECT_EQ(offset % 64, 0u) << "channel " << channel;
        end = offset + 300 * sizeof(float);
    }
    EXPECT_LE(end, layout.totalSize());
}

TEST(SharedBlock, TheChildSeesTheProgramsBlockThroughItsDescriptor) {
    auto block = stereoBlock();
    auto adopted = SharedBlock::adopt(::dup(block.fd()));
    ASSERT_TRUE(adopted.valid()) << adopted.error();
    EXPECT_EQ(adopted.layout().totalSize(), block.layout().totalSize());
    block.output(1)[255] = 0.25f;
    EXPECT_EQ(adopted.output(1)[255], 0.25f);
}

TEST(SharedBlock, TheChildRefusesABlockThatIsNotOneOfOursOrLiesAboutItsSize) {
    const std::function<void(SharedBlock&)> spoil[] = {
        [](SharedBlock& b) { b.header().magic = 0; },
        [](SharedBlock& b) { b.header().version = kHandOverVersion + 1; },
        [](SharedBlock& b) { b.header().outputCount = kMaxChannels + 1; },
        [](SharedBlock& b) { b.header().maxFrames = 0; },
        // Counts that would reach past the file: the child would read beyond its mapping.
        [](SharedBlock& b) { b.header().outputCount = 4; },
        [](SharedBlock& b) { b.header().totalSize += 64; },
    };
    for (std::size_t i = 0; i < std::size(spoil); ++i) {
        auto block = stereoBlock();
        spoil[i](block);
        const auto adopted = SharedBlock::adopt(::dup(block.fd()));
        EXPECT_FALSE(adopted.valid()) << "case " << i;
        EXPECT_FALSE(adopted.error().empty()) << "case " << i;
    }
    EXPECT_FALSE(SharedBlock::adopt(-1).valid());
    const int tiny = ::memfd_create("tiny", 0);
    ASSERT_EQ(::ftruncate(tiny, 16), 0);
    EXPECT_FALSE(SharedBlock::adopt(tiny).valid());
}

TEST(HostHandOver, APeriodGoesToAnotherProcessAndComesBackWithItsEvents) {
    auto block = stereoBlock();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        auto adopted = SharedBlock::adopt(::dup(block.fd()));
        if (!adopted.valid()) ::_exit(2);
        ChildHandOver side(adopted);
        isolationtest::EchoChild echo;
        echo.run(side);
        ::_exit(0);
    }
    HostHandOver host(block);
    for (int period = 0; period < 50; ++period) {
        const auto level = static_cast<float>(period);
        ASSERT_TRUE(handPeriod(host, period % 2 == 0 ? 256 : 100, level, {0x90, 0x3C}));
        EXPECT_EQ(host.output(0)[0], level + 2.0f);
        EXPECT_EQ(host.output(1)[0], static_cast<float>(0x90 + 0x3C));
    }
    EXPECT_EQ(host.answeredPeriods(), 50u);
    EXPECT_EQ(host.missedPeriods(), 0u);
    host.close();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HostHandOver, ALateChildGivesSilentCountedPeriodsUntilItAnswersThenPlaysOn) {
    auto block = stereoBlock();
    ChildHandOver side(block);
    isolationtest::EchoChild echo;
    echo.holdPeriods = true;
    std::thread child([&] { echo.run(side); });
    HostHandOver host(block);

    EXPECT_FALSE(handPeriod(host, 256, 1.0f, {}, 2ms));
    // Still busy with that period: the block is not handed over again, the periods are silent.
    EXPECT_FALSE(host.claim(256));
    EXPECT_FALSE(host.claim(128));
    EXPECT_EQ(host.missedPeriods(), 3u);
    EXPECT_EQ(host.framesSinceAnswer(), 640u);

    echo.holdPeriods = false;
    ASSERT_TRUE(testsupport::waitUntil(kGenerous, [&] { return echo.rendered.load() == 1; }));
    // The late answer is not taken for the next period's.
    ASSERT_TRUE(handPeriod(host, 256, 5.0f, {0x40}));
    EXPECT_EQ(host.output(0)[255], 6.0f);
    EXPECT_EQ(host.framesSinceAnswer(), 0u);
    EXPECT_EQ(host.missedPeriods(), 3u);
    host.close();
    child.join();
}

TEST(HostHandOver, EventsBeyondTheBlocksRoomAreRefusedNotWrittenPast) {
    SharedBlock block(*HandOverLayout::forCounts(2, 2, 64, 3));
    ASSERT_TRUE(block.valid());
    HostHandOver host(block);
    ASSERT_TRUE(host.claim(64));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(host.addEvent(0x90, 0, {}));
    EXPECT_FALSE(host.addEvent(0x80, 0, {}));
}

TEST(ChildHandOver, BoundsWhatTheProgramWroteToTheBlocksOwnSizes) {
    SharedBlock block(*HandOverLayout::forCounts(2, 2, 64, 8));
    ASSERT_TRUE(block.valid());
    ChildHandOver side(block);
    block.header().frames = 100000;
    block.header().eventCount = 100000;
    block.header().request.store(1);
    ASSERT_EQ(side.waitForPeriod(kGenerous), ChildHandOver::Wait::Period);
    EXPECT_EQ(side.frames(), 64u);
    EXPECT_EQ(side.eventCount(), 8u);
}

// The plug-in's delay reaches the driver from the child: what the child says is bounded, since a
// figure no output could have would reach JACK's latency.
TEST(ChildHandOver, ThePluginsDelayIsReportedBoundedToTheProgram) {
    auto block = stereoBlock();
    ChildHandOver child(block);
    const HostHandOver host(block);
    EXPECT_EQ(host.initialDelay(), 0);
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {64, 64}, {-5, 0}, {std::numeric_limits<std::int32_t>::max(), HostHandOver::kMaxReportedDelay}, {0, 0}};
    for (const auto& [reported, seen] : cases) {
        child.reportInitialDelay(reported);
        EXPECT_EQ(host.initialDelay(), seen) << reported;
    }
}

TEST(ChildHandOver, CloseWakesAWaitingChildAndEndsItsLoop) {
    auto block = stereoBlock();
    ChildHandOver side(block);
    HostHandOver host(block);
    std::atomic<bool> ended{false};
    std::atomic<pid_t> thread{0};
    std::thread child([&] {
        thread = ::gettid();
        // One wait far longer than the test: only the close can end it in time.
        while (side.waitForPeriod(std::chrono::hours(1)) != ChildHandOver::Wait::Closing) {
        }
        ended = true;
    });
    // Closed while it sleeps on the futex, not before it got there.
    ASSERT_TRUE(testsupport::waitUntil(kGenerous, [&] { return thread.load() != 0 && sleeping(thread.load()); }));
    host.close();
    ASSERT_TRUE(testsupport::waitUntil(kGenerous, [&] { return ended.load(); }));
    child.join();
}

// The child looks for the next period awake from a little before it is due; once the periods
// stop it must go back to sleep, not keep a core busy for a period that never comes.
TEST(ChildHandOver, AChildGivenPeriodsAtAPaceSleepsAgainOnceTheyStop) {
    ChildOnAThread child;
    auto& host = child.host;
    const auto& thread = child.thread;
    for (int period = 0; period < 50; ++period) {
        ASSERT_TRUE(handPeriod(host, 64, 0.5f, {}));
        std::this_thread::sleep_for(2ms);
    }
    // Looked at again and again: a thread that happens to be between two looks proves nothing.
    int asleep = 0;
    EXPECT_TRUE(testsupport::waitUntil(kGenerous, [&] {
        asleep = sleeping(thread.load()) ? asleep + 1 : 0;
        return asleep >= 20;
    })) << "the child stays awake after the periods stopped";
    // And it still answers the next one.
    EXPECT_TRUE(handPeriod(host, 64, 0.5f, {}));
}

// The cores a thread of this process may run on.
std::vector<int> coresOf(pid_t thread) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (::sched_getaffinity(thread, sizeof set, &set) != 0) return cores;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &set)) cores.push_back(core);
    }
    return cores;
}

// A child allowed to share the audio thread's core renders on it, the two bound there, and
// nobody waits awake; one that misses a period is freed from the core at once (it may be hung,
// and would hold the core from everyone after it) and keeps away from it while it only begins to
// answer again.
TEST(HostHandOver, AChildSharesTheAudioThreadsCoreUntilItMissesAPeriod) {
    ChildOnAThread child;
    const pid_t renderThread = child.renderThread();
    const std::vector<int> allCores = coresOf(renderThread);
    child.host.shareCore(renderThread, true);
    // The audio side on a thread of its own: it stays bound once it has handed a period over.
    std::thread audio([&] {
        ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}));
        const std::vector<int> audioCores = coresOf(0);
        ASSERT_EQ(audioCores.size(), 1u);
        EXPECT_EQ(child.block.header().core.load(), audioCores[0]);
        EXPECT_TRUE(child.host.sharingCore());
        EXPECT_EQ(child.block.header().lookAhead.load(), 0u);
        // The child binds itself on the period it is given: the next one finds it there.
        ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}));
        EXPECT_EQ(coresOf(renderThread), audioCores);

        child.echo.holdPeriods = true;
        EXPECT_FALSE(handPeriod(child.host, 64, 0.5f, {}, 2ms));
        EXPECT_EQ(coresOf(renderThread), allCores) << "a child that missed its period is still bound";
        child.echo.holdPeriods = false;
        ASSERT_TRUE(testsupport::waitUntil(kGenerous, [&] { return child.echo.rendered.load() == 3; }));
        ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}));
        EXPECT_EQ(child.block.header().core.load(), -1);
        EXPECT_FALSE(child.host.sharingCore());
        ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}));
        EXPECT_EQ(coresOf(renderThread), allCores) << "the child bound itself again too early";
    });
    audio.join();
}

// A child that renders long holds the shared core from the children after it and from the audio
// thread: after a run of long periods it renders apart, beside them; light ones keep sharing.
TEST(HostHandOver, AChildThatRendersLongRendersApart) {
    ChildOnAThread child;
    const pid_t renderThread = child.renderThread();
    const std::vector<int> allCores = coresOf(renderThread);
    child.host.shareCore(renderThread, true);
    // Long enough that a busy machine's delays stay short of it, and a quarter of it far longer
    // than the light periods take.
    constexpr auto kLimit = 400ms;
    std::thread audio([&] {
        for (std::uint32_t period = 0; period <= HostHandOver::kLongAnswersBeforeApart; ++period) {
            ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}, kLimit));
        }
        EXPECT_TRUE(child.host.sharingCore()) << "a light child was sent apart";
        child.echo.renderMicroseconds = std::chrono::microseconds(kLimit / 3).count();
        for (std::uint32_t period = 0; period < HostHandOver::kLongAnswersBeforeApart; ++period) {
            handPeriod(child.host, 64, 0.5f, {}, kLimit);
        }
        child.echo.renderMicroseconds = 0;
        ASSERT_TRUE(testsupport::waitUntil(kGenerous, [&] { return child.host.claim(64); }));
        EXPECT_EQ(coresOf(renderThread), allCores) << "a heavy child still shares the core";
        ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}, kLimit));
        EXPECT_FALSE(child.host.sharingCore());
    });
    audio.join();
}

// Only a render thread the program names shares the core, and only while it may.
TEST(HostHandOver, AChildNotAllowedToShareTheCoreRunsWhereverTheSystemPutsIt) {
    for (const bool allowed : {false, true}) {
        ChildOnAThread child;
        const pid_t renderThread = child.renderThread();
        const std::vector<int> allCores = coresOf(renderThread);
        child.host.shareCore(allowed ? 0 : renderThread, allowed);
        std::thread audio([&] {
            for (int period = 0; period < 3; ++period) ASSERT_TRUE(handPeriod(child.host, 64, 0.5f, {}));
            EXPECT_EQ(child.block.header().core.load(), -1);
            EXPECT_FALSE(child.host.sharingCore());
            EXPECT_EQ(coresOf(0), allCores);
            EXPECT_EQ(coresOf(renderThread), allCores);
        });
        audio.join();
    }
}

// Hand-overs of other instances, each on a block of its own, held open as long as this lives.
struct OtherInstances {
    explicit OtherInstances(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            blocks.push_back(std::make_unique<SharedBlock>(*HandOverLayout::forCounts(2, 2, 64)));
            handOvers.push_back(std::make_unique<HostHandOver>(*blocks.back()));
        }
    }
    std::vector<std::unique_ptr<SharedBlock>> blocks;
    std::vector<std::unique_ptr<HostHandOver>> handOvers;
};

// Awake waiters hold a core each: the program lets its children look for their periods awake
// only while there is a core for every one of them beside the audio thread.
TEST(HostHandOver, ChildrenLookAheadOnlyWhileACoreIsSpareForEach) {
    // A count the system does not know is taken as one core: nobody looks ahead.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ChildOnAThread child;
    const auto lookAhead = [&] {
        EXPECT_TRUE(handPeriod(child.host, 64, 0.0f, {}));
        return child.block.header().lookAhead.load() != 0;
    };

    EXPECT_EQ(lookAhead(), cores > 1) << cores << " cores, one instance";
    {
        const OtherInstances others(cores - 1);
        EXPECT_FALSE(lookAhead()) << cores << " cores, " << cores << " instances";
    }
    // Instances closed give their cores back.
    EXPECT_EQ(lookAhead(), cores > 1) << cores << " cores, one instance again";
}

// Told that no core is spare, a child given periods at a steady pace sleeps until each one wakes
// it: when the next period is due it is asleep, not looking for it.
TEST(ChildHandOver, AChildToldNoCoreIsSpareIsAsleepWhenEachPeriodIsDue) {
    const OtherInstances others(std::thread::hardware_concurrency());
    ChildOnAThread child;
    auto& host = child.host;
    const auto& thread = child.thread;
    constexpr int kPeriods = 100;
    constexpr auto kPace = 4ms;
    int awakeWhenDue = 0;
    auto due = std::chrono::steady_clock::now();
    for (int period = 0; period < kPeriods; ++period) {
        if (period > 1) {
            // Looked at just before the period goes: a look, if any, began before it was due.
            std::this_thread::sleep_until(due);
            if (!sleeping(thread.load())) ++awakeWhenDue;
        }
        ASSERT_TRUE(handPeriod(host, 64, 0.5f, {}));
        due += kPace;
        // Back asleep after its answer (not still on its way there when looked at).
        ASSERT_TRUE(testsupport::waitUntil(kGenerous, [&] { return sleeping(thread.load()); }));
    }
    // A child that looks ahead is awake at nearly every due time; one that sleeps may be caught
    // only in the moment its long wait runs out and starts again.
    EXPECT_LE(awakeWhenDue, kPeriods / 10);
}

// A driver may render a period in two passes: the second piece comes right after the first was
// answered, and must not pass for a period of its own, or the child would look for the next one
// half a period early and sleep through it.
TEST(ChildHandOver, ThePaceIsThatOfPeriodsNotOfThePiecesOfOne) {
    ChildOnAThread child;
    auto& host = child.host;
    constexpr auto kPace = 40ms;
    auto due = std::chrono::steady_clock::now();
    for (int period = 0; period < 12; ++period) {
        std::this_thread::sleep_until(due);
        due += kPace;
        ASSERT_TRUE(handPeriod(host, 48, 0.5f, {}));
        if (period % 3 != 2) {
            ASSERT_TRUE(handPeriod(host, 16, 0.5f, {}));
        }
    }
    child.stop();
    // Late wake-ups of a busy machine make the pace longer, never half.
    EXPECT_GE(child.side.pace(), kPace * 3 / 4);
    EXPECT_LE(child.side.pace(), ChildHandOver::kLongestPace);
}

TEST(ChildHandOver, WaitsNoLongerThanItsLimitWhenNoPeriodComes) {
    auto block = stereoBlock();
    ChildHandOver side(block);
    EXPECT_EQ(side.waitForPeriod(1ms), ChildHandOver::Wait::TimedOut);
}

}  // namespace
