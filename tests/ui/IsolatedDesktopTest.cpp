// Two of the program's windows on a real X server and a private JACK server, each instrument in a
// process of its own: the bundled instrument holds a note in one window while the instrument of
// the other crashes in its process call. What JACK records of the bundled instrument has no gap;
// the other window names its instrument and the signal, and Reload brings a new process that
// answers every period again.
#include "tests/app/window/ShellTestSupport.h"
#include "tests/ui/DesktopTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "midi/MidiDirectX.h"
#include "platform/RegistryStore.h"
#include "tests/support/Signal.h"
#include "tests/support/TakeAgain.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/jack/JackRecorder.h"
#include "tests/support/jack/JackServer.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

using namespace std::chrono_literals;

const std::string kCrashing = "TarvessaCrashesInProcess";
// Long periods: a child's share of one is far more than a busy machine delays it.
constexpr int kRate = 44100;
constexpr int kPeriod = 2048;

// The first frame from `from` on that starts a whole period of silence, or -1.
std::int64_t firstSilentPeriod(const std::vector<float>& samples, std::size_t from) {
    return testsupport::firstSilentStretch(samples, from, static_cast<std::size_t>(kPeriod));
}

isolation::IsolatedInstance* isolatedIn(Application& engine, int slot) {
    return dynamic_cast<isolation::IsolatedInstance*>(engine.getInstance(slot));
}

// Runs the windows' event loop until `condition` holds.
template <typename Condition>
bool waitWithEvents(std::chrono::seconds deadline, Condition condition) {
    return testsupport::waitUntil(deadline, [&] {
        shelltest::processEvents();
        return condition();
    });
}

class IsolatedDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(jack.running()) << jack.failure();
        const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
        ASSERT_TRUE(profile->writeText("Settings", "protocol", "Direct X"));
        ASSERT_TRUE(profile->writeText("Settings", "driver", "none"));
        engine.setInstanceIsolation(true, TARVESSA_INSTRUMENT_HOST);
        started = app.initInstance({});
        ASSERT_TRUE(started);
        ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
        const auto driver = driverIndexByName(engine, "Asio JACK");
        ASSERT_TRUE(driver.has_value());
        ASSERT_EQ(engine.setDriver(*driver), 0);
    }
    void TearDown() override {
        if (started) app.exitInstance();
    }

    testsupport::JackServer jack{kRate, kPeriod};
    testsupport::TempDirectory home;
    testsupport::TempDirectory data;
    testsupport::TempDirectory scratch;
    shelltest::ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path()};
    shelltest::ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path()};
    const std::string triggerFile = scratch.file("crash-now");
    shelltest::ScopedEnvironment trigger{"TARVESSA_FIXTURE_TRIGGER", triggerFile};
    instrumenttest::TemporaryCatalogue catalogue{
        {{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}, {kCrashing, instrumenttest::kPluginDir}}};
    uitest::RecordedMessageBoxes boxes;
    Application engine{[] { return std::make_unique<Audio>(); }, [] { return std::make_unique<MidiDirectX>(); }};
    CStandaloneApp app{engine};
    bool started = false;
};

TEST_F(IsolatedDesktopTest, ACrashSilencesOnlyItsOwnWindowAndReloadBringsItBack) {
    ASSERT_EQ(app.windows.size(), 1u);
    CMainFrame* bundled = app.windows.front();
    CMainFrame* crashing = app.newInstrumentWindow(kCrashing);
    ASSERT_NE(crashing, nullptr);
    ASSERT_NE(isolatedIn(engine, crashing->slot), nullptr) << "the instrument is not in a process of its own";
    // Both on the first pair: a period the program spent waiting on the dead process would be a
    // gap in what the bundled instrument plays there.
    engine.setOutputPair(crashing->slot, 0, 1);

    JackRecorder recorder("recorder", 1, 30.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(waitWithEvents(10s, [&] { return recorder.connectFrom("Tarvessa:out_1", 0); }));
    engine.dispatchMidi(0, instrumenttest::packMidi(0x90, 57, 100));
    recorder.start();
    ASSERT_TRUE(waitWithEvents(20s, [&] {
        const auto samples = recorder.channel(0);
        return std::any_of(samples.begin(), samples.end(), [](float s) { return std::fabs(s) > 1e-3f; });
    })) << "the bundled instrument is not heard";

    std::vector<float> heard;
    std::size_t onset = 0;
    const auto takes = testsupport::takeAgainWhileLate(3, [&](testsupport::Take& take) {
        const int xrunsBefore = recorder.xruns();
        recorder.start();
        ASSERT_TRUE(waitWithEvents(20s, [&] { return recorder.frames() > static_cast<std::size_t>(kRate / 2); }));
        // A later take reloads the dead instrument, whose new process crashes at its first
        // period: the trigger is still there.
        if (take.number == 1) {
            std::ofstream(triggerFile) << "now";
        } else {
            crashing->reloadButton()->click();
        }
        ASSERT_TRUE(waitWithEvents(20s, [&] { return crashing->reloadButton()->isVisibleTo(crashing); }));
        const std::size_t crashedBy = recorder.frames();
        ASSERT_TRUE(waitWithEvents(20s, [&] { return recorder.frames() > crashedBy + kRate / 2; }));
        recorder.stop();
        EXPECT_TRUE(recorder.waitForCycles(4));  // a late period is reported a little after it
        heard = recorder.channel(0);
        onset = static_cast<std::size_t>(
            std::find_if(heard.begin(), heard.end(), [](float s) { return std::fabs(s) > 1e-3f; }) - heard.begin());
        take.late = firstSilentPeriod(heard, onset) >= 0 && recorder.xruns() != xrunsBefore;
    });
    if (HasFatalFailure()) return;
    if (takes.late) std::cout << "every take ran into a late period of the server\n";
    EXPECT_LT(onset, heard.size() / 4) << "the bundled instrument was not heard from the start";
    EXPECT_EQ(firstSilentPeriod(heard, onset), -1) << "a gap in the bundled instrument's sound";

    // The dead instrument's window says which and how; the other says nothing.
    const QString notice = crashing->failureNotice()->text();
    EXPECT_TRUE(notice.contains(QString::fromStdString("\"" + kCrashing + "\""))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("SIGSEGV"))) << notice.toStdString();
    EXPECT_FALSE(bundled->reloadButton()->isVisibleTo(bundled));
    EXPECT_FALSE(bundled->failureNotice()->isVisibleTo(bundled));

    // Reload, with the fault gone: a new process answers period after period.
    std::remove(triggerFile.c_str());
    const pid_t dead = isolatedIn(engine, crashing->slot)->child().pid();
    crashing->reloadButton()->click();
    auto* reloaded = isolatedIn(engine, crashing->slot);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded->child().pid(), dead);
    const std::uint64_t answered = reloaded->child().answeredPeriods();
    EXPECT_TRUE(waitWithEvents(30s, [&] { return reloaded->child().answeredPeriods() > answered + 10; }));
    EXPECT_FALSE(crashing->reloadButton()->isVisibleTo(crashing));
    EXPECT_FALSE(engine.instanceFailure(crashing->slot).failed);
    EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.shown.size());
}

}  // namespace
