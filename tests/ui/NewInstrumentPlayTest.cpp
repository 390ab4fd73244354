// File > New Instrument... on a real X server with a real JACK server: the instrument chosen in
// the dialog opens in a new window and plays the notes a real JACK MIDI sender sends. The window
// the program starts with is closed first, so what is heard comes from the one the dialog opened.
#include "tests/app/window/ShellTestSupport.h"
#include "tests/ui/DesktopTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include "app/window/CommandIds.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "midi/MidiDirectX.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"
#include "ui/NewInstrumentDialog.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using testsupport::ChildProcess;

// A Debian instrument: the bundled one is what the first window opens.
const QString kChosen = QStringLiteral("Nekobi-vst");
const std::string kDebianVst = "/usr/lib/vst";

class NewInstrumentPlayTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (started) app.exitInstance();
    }

    testsupport::TempDirectory home;
    testsupport::TempDirectory data;
    shelltest::ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path()};
    shelltest::ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path()};
    instrumenttest::TemporaryCatalogue catalogue{
        {{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}, {kChosen.toStdString(), kDebianVst}}};
    uitest::RecordedMessageBoxes boxes;
    testsupport::JackServer& jack = testsupport::sharedJackServer();
    std::unique_ptr<ChildProcess> sequencer = [this] {
        // Before the engine starts, so that its port is one of the MIDI-in devices.
        auto process = std::make_unique<ChildProcess>(uitest::sequenceAt(jack.sampleRate()));
        for (int i = 0; i < 100 && !testsupport::jackPortExists("keys:out"); ++i) QTest::qWait(100);
        return process;
    }();
    Application engine{[] { return std::make_unique<Audio>(); }, [] { return std::make_unique<MidiDirectX>(); }};
    CStandaloneApp app{engine};
    bool started = false;
};

TEST_F(NewInstrumentPlayTest, TheInstrumentChosenInTheDialogPlaysThroughJack) {
    if (!std::filesystem::exists(kDebianVst + "/Nekobi-vst.so")) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_TRUE(testsupport::jackPortExists("keys:out"));
    // The instrument host the program would find beside itself; a test's executable has none.
    engine.setInstanceIsolation(false, TARVESSA_INSTRUMENT_HOST);
    started = app.initInstance({});
    ASSERT_TRUE(started);
    ASSERT_EQ(app.windows.size(), 1u);
    CMainFrame* first = app.windows.front();
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    if (const auto jackDriver = driverIndexByName(engine, "Asio JACK")) {
        ASSERT_EQ(engine.setDriver(*jackDriver), 0);
    }
    ASSERT_GE(engine.getDriver(), 0);

    QAction* command = first->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kFileNewInstrument));
    ASSERT_NE(command, nullptr);
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CNewInstrumentDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        const QList<QTreeWidgetItem*> rows = dialog->instrumentList()->findItems(kChosen, Qt::MatchExactly, 0);
        if (rows.size() == 1) {
            dialog->instrumentList()->setCurrentItem(rows.front());
            chosen = true;
        }
        dialog->openButton()->click();
    });
    command->trigger();
    ASSERT_TRUE(chosen) << "the dialog should list " << kChosen.toStdString();
    ASSERT_EQ(app.windows.size(), 2u);
    CMainFrame* opened = app.windows.back();
    EXPECT_EQ(opened->instrumentName, kChosen.toStdString());
    EXPECT_GE(opened->slot, 0);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(boxes.shown.empty());

    first->onCloseWindow();
    ASSERT_EQ(app.windows, std::vector<CMainFrame*>{opened});

    uitest::expectBothNotesPlayed();
}

}  // namespace
