// The child's render thread runs one below the priority of the driver's thread, as it is given at
// load and later, and keeps it across a reload; where the system refuses it, the child renders on
// at normal priority and, when the program is verbose, says so once.
#include "instrument/isolation/IsolatedInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/RealTimeScheduling.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace instrumenttest;
using isolation::IsolatedInstrument;

namespace {

// A slow rate: a period has a long share of time to be answered in, on any machine.
constexpr float kSlowRate = 1000.0f;
constexpr int kFrames = 256;

// One period; whether the child answered it.
bool answersAPeriod(IsolatedInstrument& child) {
    const std::uint64_t before = child.answeredPeriods();
    DriverBuffers out(2, kFrames);
    child.render(nullptr, 0, out.table(), 2, kFrames);
    return child.answeredPeriods() == before + 1 && out.sample(1, kFrames - 1) == 0.25f;
}

TEST(IsolatedRenderPriority, TheRenderThreadRunsAtTheGivenPriorityAndFollowsAChange) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    const bool grants = testsupport::systemGrantsRealTime(10) && testsupport::systemGrantsRealTime(20);
    IsolatedInstrument child(TARVESSA_INSTRUMENT_HOST);
    ASSERT_EQ(child.load(kFixtureName, kSlowRate, kFrames, 10), 0);
    enum class Action { Load, SetPriority, Reload };
    struct Step {
        const char* what;
        Action action;
        int priority;
    };
    for (const Step& step : {Step{"at load", Action::Load, 10}, Step{"changed", Action::SetPriority, 20},
                             Step{"reloaded", Action::Reload, 20}, Step{"dropped", Action::SetPriority, 0}}) {
        SCOPED_TRACE(step.what);
        if (step.action == Action::SetPriority) {
            child.setPriority(step.priority);
        } else if (step.action == Action::Reload) {
            ASSERT_EQ(child.reload(), 0);
        }
        const int expected = grants ? IsolatedInstrument::renderPriorityFor(step.priority) : 0;
        if (grants && step.priority > 1) {
            EXPECT_EQ(expected, step.priority - 1);
        }
        EXPECT_EQ(child.renderPriority(), expected);
        // Read from outside the child: exactly one of its threads runs in real time, at that priority.
        const auto threads = testsupport::realTimeThreads(child.pid());
        if (expected > 0) {
            EXPECT_EQ(threads, (std::vector<std::pair<int, int>>{{SCHED_FIFO, expected}}));
        } else {
            EXPECT_TRUE(threads.empty());
        }
        EXPECT_TRUE(answersAPeriod(child));
    }
    EXPECT_EQ(child.missedPeriods(), 0u);
    child.close();
}

// Whether this process can make a child of its own be refused real-time scheduling: it is
// refused already, or the capability that grants it can be taken from the children.
bool hasEffectiveCapability(int capability) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> capability) & 1) != 0;
    }
    return false;
}

bool canWithholdRealTime() { return !testsupport::systemGrantsRealTime(10) || hasEffectiveCapability(CAP_SETPCAP); }

// In a process of the test's own (the refusal cannot be undone): 0 when all held.
int renderWithPriorityWithheld(const std::string& logFile) {
    if (testsupport::systemGrantsRealTime(10)) {
        // Children started from here on have neither the capability nor an rtprio allowance.
        const rlimit none{0, 0};
        if (prctl(PR_CAPBSET_DROP, CAP_SYS_NICE) != 0 || setrlimit(RLIMIT_RTPRIO, &none) != 0) return 10;
    }
    const int log = ::open(logFile.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    if (log < 0 || saved < 0 || ::dup2(log, STDERR_FILENO) != STDERR_FILENO) return 11;
    int failure = 0;
    {
        IsolatedInstrument::setVerbose(true);
        IsolatedInstrument verbose(TARVESSA_INSTRUMENT_HOST);
        if (verbose.load(kFixtureName, kSlowRate, kFrames, 10) != 0) failure = 12;
        // Refused again: not said again.
        if (failure == 0) verbose.setPriority(20);
        if (failure == 0 && (verbose.renderPriority() != 0 || !answersAPeriod(verbose))) failure = 13;
        if (failure == 0 && !testsupport::realTimeThreads(verbose.pid()).empty()) failure = 14;
        verbose.close();
        IsolatedInstrument::setVerbose(false);
        IsolatedInstrument quiet(TARVESSA_INSTRUMENT_HOST);
        if (failure == 0 && (quiet.load(kFixtureName, kSlowRate, kFrames, 10) != 0 || !answersAPeriod(quiet)))
            failure = 15;
        quiet.close();
    }
    ::dup2(saved, STDERR_FILENO);
    std::ifstream file(logFile);
    const std::string said((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "the children said: [%s]\n", said.c_str());
    if (failure != 0) return failure;
    const std::string refusal = "real-time priority 9 refused";
    const auto first = said.find(refusal);
    if (first == std::string::npos) return 16;
    if (said.find("refused", first + refusal.size()) != std::string::npos) return 17;
    return 0;
}

TEST(IsolatedRenderPriority, ARefusalLeavesTheChildRenderingAtNormalPriorityAndIsSaidOnce) {
    if (!canWithholdRealTime()) GTEST_SKIP() << "real-time scheduling can be neither had nor withheld here";
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    testsupport::TempDirectory folder;
    const std::string logFile = folder.path() + "/children.log";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(renderWithPriorityWithheld(logFile)), testing::ExitedWithCode(0), "");
}

}  // namespace
