// The program's windows on a real X server with a real JACK server: the preferences dialog
// switches the window to the JACK driver and the bundled instrument plays the notes a real JACK
// MIDI sender sends; the toolbar's meter shows the load; the window and the dialog in English,
// French and Japanese are kept as screenshots and every text they show has its glyphs.
#include "DesktopTestSupport.h"
#include "ShellTestSupport.h"
#include "Signal.h"
#include "UiTestSupport.h"

#include "Audio.h"
#include "CCpuMeter.h"
#include "CPrefsDialog.h"
#include "CStandAloneToolBar.h"
#include "ChildProcess.h"
#include "JackRecorder.h"
#include "JackServer.h"
#include "ChildView.h"
#include "MainFrame.h"
#include "MidiDirectX.h"
#include "StandaloneApp.h"
#include "TempDirectory.h"
#include "Translations.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testsupport::ChildProcess;
using testsupport::notePitches;

const std::string kArtifacts = TARVESSA_UI_ARTIFACTS_DIR;

// jack_midiseq loops every 2 s: A4 (69, 440 Hz) from 0 s and A5 (81, 880 Hz) from 1 s, half a
// second each, so any 3.5 s of recording holds both whole.
const std::vector<std::string> kSequence{"jack_midiseq", "keys", "88200", "0", "69", "22050", "44100", "81", "22050"};

void choose(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// A user profile, desktop data folder and catalogue of our own, the real audio and MIDI
// subsystems, and the application object over them. "Tarvessa" is the bundled instrument. The
// cases share the program's X server and JACK server.
class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() { std::filesystem::create_directories(kArtifacts); }
    void TearDown() override {
        if (started) app.exitInstance();
    }
    bool start() {
        started = app.initInstance({});
        return started;
    }
    CMainFrame* firstWindow() const { return app.windows.empty() ? nullptr : app.windows.front(); }

    testsupport::TempDirectory home;
    testsupport::TempDirectory data;
    shelltest::ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path()};
    shelltest::ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path()};
    instrumenttest::TemporaryCatalogue catalogue{
        {{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}, {instrumenttest::kFixtureName, instrumenttest::kPluginDir}}};
    instrumenttest::Fixture fixture;
    uitest::RecordedMessageBoxes boxes;
    testsupport::JackServer& jack = testsupport::sharedJackServer();
    std::unique_ptr<ChildProcess> sequencer = [] {
        // Before the engine starts, so that its port is one of the MIDI-in devices.
        auto process = std::make_unique<ChildProcess>(kSequence);
        for (int i = 0; i < 50 && testsupport::runCommand({"jack_lsp", "keys:out"}) != 0; ++i) QTest::qWait(100);
        return process;
    }();
    Application engine{[] { return std::make_unique<Audio>(); }, [] { return std::make_unique<MidiDirectX>(); }};
    CStandaloneApp app{engine};
    bool started = false;
};

// Whether the screen shows more than one colour where `widget`'s window is.
bool drawnOnScreen(const QWidget& widget) {
    const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    const QImage shown =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (shown.isNull()) return false;
    const QRgb first = shown.pixel(0, 0);
    for (int y = 0; y < shown.height(); y += 2)
        for (int x = 0; x < shown.width(); x += 2)
            if (shown.pixel(x, y) != first) return true;
    return false;
}

bool near(double value, double target) { return std::fabs(value - target) < target * 0.02; }

TEST_F(DesktopTest, ChoosingAsioAndTheJackDriverInTheDialogMakesTheWindowPlay) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_TRUE(start());
    CMainFrame* window = firstWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_GE(window->slot, 0);
    EXPECT_EQ(engine.getDriver(), -1) << "a first run plays nothing until a driver is chosen";

    CPrefsDialog dialog(engine, window, [window] { window->broadcastConfigChange(); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog.protocolList(), QStringLiteral("Asio"));
    choose(dialog.driverList(), QStringLiteral("Asio JACK"));
    ASSERT_GE(engine.getDriver(), 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(dialog.controlPanelButton()->isHidden());
    EXPECT_EQ(dialog.sampleRateList()->currentText(), "44100");

    JackRecorder recorder("recorder", 1, 4.0);
    ASSERT_TRUE(recorder.ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.connectFrom("Tarvessa:out_1", 0); }, 5000));
    recorder.start();
    const int rate = recorder.sampleRate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.frames() >= static_cast<std::size_t>(3.5 * rate); }, 8000));
    recorder.stop();

    const std::vector<double> pitches = notePitches(recorder.channel(0), rate);
    EXPECT_TRUE(std::any_of(pitches.begin(), pitches.end(), [](double f) { return near(f, 440.0); }))
        << ::testing::PrintToString(pitches);
    EXPECT_TRUE(std::any_of(pitches.begin(), pitches.end(), [](double f) { return near(f, 880.0); }))
        << ::testing::PrintToString(pitches);
}

TEST_F(DesktopTest, TheToolbarMeterShowsTheLoadOfTheWindowsPlayingThroughJack) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_TRUE(start());
    CMainFrame* window = firstWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    for (int i = 0; i < engine.getDriverCount(); ++i) {
        if (engine.getDriverName(i) == "Asio JACK") {
            ASSERT_EQ(engine.setDriver(i), 0);
        }
    }
    ASSERT_GE(engine.getDriver(), 0);

    // The bundled instrument costs well under a millisecond a block, below what the millisecond
    // clock measures; an instrument that takes 150 us for each of its six 44-frame passes of a
    // 256-frame block adds about 15 % of the block's 5.8 ms (more on a busy machine).
    fixture.reset();
    fixture.config().processDelayMicroseconds = 150;
    ASSERT_NE(app.newInstrumentWindow(instrumenttest::kFixtureName), nullptr);
    CCpuMeter* meter = window->toolBar()->cpuMeter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->percent() >= 5; }, 30000)) << meter->percent();

    // What the meter shows is the engine's load when it polled: compared over a poll during
    // which the load did not change (it changes once a block), not with a later load.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int before = CCpuMeter::toPercent(engine.getCpuLoad());
        meter->poll();
        const int after = CCpuMeter::toPercent(engine.getCpuLoad());
        if (before != after) continue;
        EXPECT_EQ(meter->percent(), after);
        return;
    }
    FAIL() << "the engine's load changed during each of 100 polls";
}

TEST_F(DesktopTest, JackControlPanelStartsQjackctlWhenInstalledAndOtherwiseSaysThereIsNone) {
    ASSERT_TRUE(start());
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    CPrefsDialog dialog(engine, firstWindow());
    choose(dialog.driverList(), QStringLiteral("Asio JACK"));
    ASSERT_GE(engine.getDriver(), 0);

    testsupport::TempDirectory bin;
    const std::string marker = bin.file("started");
    {
        // No control program on the search path.
        shelltest::ScopedEnvironment path{"PATH", bin.path()};
        boxes.shown.clear();
        dialog.onControlPanel();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_NE(boxes.shown[0].text.find("qjackctl"), std::string::npos) << boxes.shown[0].text;
    }
    {
        std::ofstream(bin.file("qjackctl")) << "#!/bin/sh\ntouch '" << marker << "'\n";
        std::filesystem::permissions(bin.file("qjackctl"), std::filesystem::perms::owner_all);
        shelltest::ScopedEnvironment path{"PATH", bin.path() + ":" + std::getenv("PATH")};
        boxes.shown.clear();
        dialog.onControlPanel();
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 5000));
    }
}

TEST_F(DesktopTest, WindowAndDialogInEnglishFrenchAndJapaneseShowEveryGlyph) {
    ASSERT_TRUE(start());
    // The JACK driver: the dialog's latency row is its Control Panel button.
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    for (int i = 0; i < engine.getDriverCount(); ++i) {
        if (engine.getDriverName(i) == "Asio JACK") {
            ASSERT_EQ(engine.setDriver(i), 0);
        }
    }
    for (const char* language : {"en", "fr", "ja"}) {
        ASSERT_EQ(installTranslations(*qApp, QLocale(QString::fromLatin1(language))), language);
        CMainFrame* window = app.newInstrumentWindow("Tarvessa");
        ASSERT_NE(window, nullptr);
        window->move(0, 0);
        // Destroyed before its parent window, which deletes its children.
        auto dialogOwner = std::make_unique<CPrefsDialog>(engine, window);
        CPrefsDialog& dialog = *dialogOwner;
        dialog.show();
        dialog.move(window->frameGeometry().right() + 20, 0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // Until the X server shows both (the window is mapped again after it fits the editor,
        // and the editor draws on its own timer).
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return drawnOnScreen(*window->view()) && drawnOnScreen(*window) && drawnOnScreen(dialog); }, 5000))
            << language;

        const std::string shot = kArtifacts + "/window-and-preferences-" + language + ".png";
        // The X server's whole screen, read back through Qt's own connection to it.
        ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shot)));
        EXPECT_FALSE(testsupport::imageIsBlank(shot));
        const QImage windowImage = window->grab().toImage();
        windowImage.save(QString::fromStdString(kArtifacts + "/toolbar-" + language + ".png"));

        for (const QWidget* root : {static_cast<const QWidget*>(window), static_cast<const QWidget*>(&dialog)}) {
            for (const auto& [text, font] : uitest::visibleTexts(*root)) {
                QString missing;
                EXPECT_TRUE(uitest::drawsEveryGlyph(text, font, &missing))
                    << language << ": " << text.toStdString() << " (" << missing.toStdString() << ")";
            }
        }
        if (QString::fromLatin1(language) == "ja") {
            EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("設定"));
        }
        if (QString::fromLatin1(language) == "fr") {
            EXPECT_EQ(dialog.controlPanelButton()->text(), QString::fromUtf8("Panneau de configuration"));
            EXPECT_EQ(dialog.controlPanelButton()->width(), dialog.protocolList()->width());
        }
        dialogOwner.reset();
        engine.setModified(window->slot, false);
        window->onCloseWindow();
        shelltest::processEvents();
    }
    installTranslations(*qApp, QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace
