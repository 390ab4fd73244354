// A window whose instrument runs in a process of its own: when that process dies the window says
// which instrument and by which signal, and offers "Reload", which starts a new process with the
// window's last known state (what crash recovery kept, else the saved document) and its routing.
// The windows run offscreen against the test drivers; the instrument's process is the real
// instrument host.

#include "tests/app/window/ShellTestSupport.h"

#include "app/recovery/RecoveryKeeper.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

using shelltest::ShellEnvironment;
using namespace std::chrono_literals;

pid_t childOf(Application& engine, int slot) {
    auto* isolated = dynamic_cast<isolation::IsolatedInstance*>(engine.getInstance(slot));
    return isolated != nullptr ? isolated->child().pid() : -1;
}

// Kills the window's instrument process as a crash would, and waits until the window says so.
bool crash(CMainFrame& window, int signal) {
    const pid_t pid = childOf(window.engine(), window.slot);
    if (pid <= 0 || ::kill(pid, signal) != 0) return false;
    return testsupport::waitUntil(20s, [&] {
        shelltest::processEvents();
        return window.reloadButton()->isVisibleTo(&window);
    });
}

class IsolatedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.saveSetting("protocol", "Direct X");
        env.saveSetting("driver", "none");
        // Asked for: the bundled instrument's name (the fixture's here) goes into a process too.
        env.saveSetting("isolation", "1");
        ASSERT_TRUE(app.initInstance({}));
        window = app.windows.front();
        ASSERT_GE(window->slot, 0);
        ASSERT_GT(childOf(env.engine, window->slot), 0) << "the instrument is not in a process of its own";
    }
    void TearDown() override { app.exitInstance(); }

    ShellEnvironment env;
    CStandaloneApp app{env.engine};
    CMainFrame* window = nullptr;
    testsupport::TempDirectory scratch;
};

TEST_F(IsolatedWindowTest, ADeadInstrumentIsNamedWithItsSignalAndOnlyInItsOwnWindow) {
    CMainFrame* other = app.newInstrumentWindow("Tarvessa");
    ASSERT_NE(other, nullptr);
    shelltest::processEvents();
    EXPECT_FALSE(window->failureNotice()->isVisibleTo(window));
    EXPECT_FALSE(window->reloadButton()->isVisibleTo(window));

    ASSERT_TRUE(crash(*window, SIGSEGV));
    const QString text = window->failureNotice()->text();
    EXPECT_TRUE(text.contains(QStringLiteral("\"Tarvessa\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("SIGSEGV"))) << text.toStdString();
    EXPECT_TRUE(window->failureNotice()->isVisibleTo(window));
    // The window beside it runs on and says nothing.
    shelltest::processEvents();
    EXPECT_FALSE(other->failureNotice()->isVisibleTo(other));
    EXPECT_FALSE(env.engine.instanceFailure(other->slot).failed);
}

TEST_F(IsolatedWindowTest, ReloadBringsBackTheSavedDocumentsStateAndTheRouting) {
    const int slot = window->slot;
    env.engine.setParameter(slot, 1, 0.75f);
    window->midiChannel = 5;
    window->applySettings();
    const std::string path = scratch.file("saved.tavdoc");
    ASSERT_TRUE(window->saveDocument(path));
    window->documentPath = path;
    // Changed since the save, and nothing kept for recovery: the saved state is the last known.
    env.engine.setParameter(slot, 1, 0.25f);
    const pid_t before = childOf(env.engine, slot);

    ASSERT_TRUE(crash(*window, SIGKILL));
    EXPECT_TRUE(window->failureNotice()->text().contains(QStringLiteral("SIGKILL")));
    window->reloadButton()->click();
    EXPECT_FALSE(window->reloadButton()->isVisibleTo(window));
    EXPECT_FALSE(env.engine.instanceFailure(slot).failed);
    EXPECT_NE(childOf(env.engine, slot), before);
    EXPECT_EQ(env.engine.getParameter(slot, 1), 0.75f);
    EXPECT_EQ(window->midiChannel, 5);
    EXPECT_FALSE(env.engine.isModified(slot));
}

TEST_F(IsolatedWindowTest, ReloadPrefersWhatCrashRecoveryKeptOverTheSavedDocument) {
    const int slot = window->slot;
    env.engine.setParameter(slot, 1, 0.75f);
    const std::string path = scratch.file("saved.tavdoc");
    ASSERT_TRUE(window->saveDocument(path));
    window->documentPath = path;
    env.engine.setParameter(slot, 1, 0.5f);
    env.engine.setModified(slot, true);
    ASSERT_NE(app.recovery(), nullptr);
    app.recovery()->keepNow();
    ASSERT_NE(app.recovery()->keptState(window), nullptr);

    ASSERT_TRUE(crash(*window, SIGABRT));
    // A dead instrument gives no state: what was kept stays what recovery has.
    const std::string kept = *app.recovery()->keptState(window);
    app.recovery()->keepNow();
    EXPECT_EQ(*app.recovery()->keptState(window), kept);

    ASSERT_TRUE(window->reloadInstrument());
    EXPECT_EQ(env.engine.getParameter(slot, 1), 0.5f);
    // Still unsaved work.
    EXPECT_TRUE(env.engine.isModified(slot));
}

TEST_F(IsolatedWindowTest, AWindowWithoutADocumentOrAKeptStateReloadsTheInstrumentAsNew) {
    const int slot = window->slot;
    const float fresh = env.engine.getParameter(slot, 1);
    env.engine.setParameter(slot, 1, fresh == 0.75f ? 0.25f : 0.75f);
    ASSERT_TRUE(crash(*window, SIGSEGV));
    ASSERT_TRUE(window->reloadInstrument());
    EXPECT_EQ(env.engine.getParameter(slot, 1), fresh);
    EXPECT_FALSE(env.engine.instanceFailure(slot).failed);
}

// A hang is told from periods: a child that answers none for two seconds of them is reported, and
// Reload kills it and starts one that plays.
TEST_F(IsolatedWindowTest, AHungInstrumentIsReportedAndReloadReplacesItWithOneThatPlays) {
    const std::string trigger = scratch.file("hang-now");
    const shelltest::ScopedEnvironment hangWhen{"TARVESSA_FIXTURE_TRIGGER", trigger};
    env.catalogue.add("TarvessaHangsInProcess", instrumenttest::kPluginDir);
    CMainFrame* hanging = app.newInstrumentWindow("TarvessaHangsInProcess");
    ASSERT_NE(hanging, nullptr);
    const pid_t before = childOf(env.engine, hanging->slot);
    auto* isolated = dynamic_cast<isolation::IsolatedInstance*>(env.engine.getInstance(hanging->slot));
    ASSERT_NE(isolated, nullptr);

    // The audio thread, as a driver runs it.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        static float left[256];
        static float right[256];
        float* outputs[2] = {left, right};
        while (!stop.load()) {
            env.engine.render(nullptr, 0, outputs, 2, 256);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::ofstream(trigger).put('1');
    const bool reported = testsupport::waitUntil(30s, [&] {
        shelltest::processEvents();
        return hanging->reloadButton()->isVisibleTo(hanging);
    });
    EXPECT_TRUE(reported);
    EXPECT_TRUE(hanging->failureNotice()->text().contains(QStringLiteral("hung")))
        << hanging->failureNotice()->text().toStdString();
    EXPECT_FALSE(window->reloadButton()->isVisibleTo(window));

    std::remove(trigger.c_str());
    if (reported) hanging->reloadButton()->click();
    EXPECT_NE(childOf(env.engine, hanging->slot), before);
    EXPECT_NE(::kill(before, 0), 0) << "the hung child is still there";
    const std::uint64_t answered = isolated->child().answeredPeriods();
    EXPECT_TRUE(testsupport::waitUntil(30s, [&] { return isolated->child().answeredPeriods() > answered + 10; }));
    shelltest::processEvents();
    EXPECT_FALSE(hanging->reloadButton()->isVisibleTo(hanging));
    stop = true;
    audio.join();
}

}  // namespace

// The windows' choice: the command line's, else the profile's "isolation", else every instrument
// in a process of its own but the bundled one.
TEST(IsolationChoiceTest, TheCommandLineOrElseTheProfileChoosesWhereTheWindowsInstrumentRuns) {
    const std::string bundled = "Tarvessa";  // the fixture, under the bundled instrument's name
    const std::string other = instrumenttest::kFixtureName;
    struct Case {
        const char* profile;  // "": no "isolation" saved
        IsolationChoice commandLine;
        const std::string& instrument;
        bool isolated;
    };
    const Case cases[] = {
        {"", IsolationChoice::Unasked, other, true},     {"", IsolationChoice::Unasked, bundled, false},
        {"1", IsolationChoice::Unasked, bundled, true},  {"1", IsolationChoice::InProcess, other, false},
        {"0", IsolationChoice::Isolated, bundled, true}, {"0", IsolationChoice::Unasked, other, false},
        {"", IsolationChoice::InProcess, other, false},
    };
    for (const Case& c : cases) {
        ShellEnvironment env;
        env.catalogue.add(other, instrumenttest::kPluginDir);
        env.saveSetting("protocol", "Direct X");
        env.saveSetting("driver", "none");
        if (*c.profile != '\0') env.saveSetting("isolation", c.profile);
        CStandaloneApp app{env.engine};
        CommandLineInfo info;
        info.isolation = c.commandLine;
        ASSERT_TRUE(app.initInstance(info));
        CMainFrame* window = app.newInstrumentWindow(c.instrument);
        ASSERT_NE(window, nullptr);
        ASSERT_GE(window->slot, 0);
        EXPECT_EQ(childOf(env.engine, window->slot) > 0, c.isolated)
            << c.instrument << ", profile '" << c.profile << "', command line " << static_cast<int>(c.commandLine);
        app.exitInstance();
    }
}
