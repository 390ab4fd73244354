// The program's windows on a real X server with a real JACK server: the preferences dialog
// switches the window to the JACK driver and the bundled instrument plays the notes a real JACK
// MIDI sender sends; the toolbar's meter shows the load; the window and the dialog in English,
// French and Japanese are kept as screenshots and every text they show has its glyphs.
#include "app/window/ErrorBoxes.h"
#include "audio/DriverIndex.h"
#include "platform/ErrorReporter.h"
#include "tests/app/window/ShellTestSupport.h"
#include "tests/support/Signal.h"
#include "tests/ui/DesktopTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include "app/window/ChildView.h"
#include "app/window/CommandIds.h"
#include "app/window/MainFrame.h"
#include "app/window/RecordControl.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "midi/MidiDirectX.h"
#include "platform/RegistryStore.h"
#include "resources/Translations.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/jack/JackServer.h"
#include "ui/CCpuMeter.h"
#include "ui/CPrefsDialog.h"
#include "ui/CStandAloneToolBar.h"
#include "ui/RecordFileDialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using testsupport::ChildProcess;
using uitest::expectBothNotesPlayed;
using uitest::sequenceAt;

const std::string kArtifacts = TARVESSA_UI_ARTIFACTS_DIR;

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
    explicit DesktopTest(int ownServerRate = 0)
        : ownJack(ownServerRate > 0 ? std::make_unique<testsupport::JackServer>(ownServerRate, 256) : nullptr),
          jack(ownJack ? *ownJack : testsupport::sharedJackServer()) {
        std::filesystem::create_directories(kArtifacts);
    }
    void TearDown() override {
        if (started) app.exitInstance();
    }
    bool start() {
        // The instrument host the program would find beside itself; a test's executable has none.
        engine.setInstanceIsolation(false, TARVESSA_INSTRUMENT_HOST);
        started = app.initInstance({});
        return started;
    }
    // A profile that keeps the start silent ("none" is no driver this machine lists): for cases
    // that choose the driver themselves.
    static void saveSilentProfile() {
        const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
        ASSERT_TRUE(profile->writeText("Settings", "protocol", "Direct X"));
        ASSERT_TRUE(profile->writeText("Settings", "driver", "none"));
    }
    CMainFrame* firstWindow() const { return app.windows.empty() ? nullptr : app.windows.front(); }
    // The "Asio" protocol with its JACK driver, as the preferences would choose them.
    void chooseJackDriver() {
        ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
        if (const auto jackDriver = driverIndexByName(engine, "Asio JACK")) {
            ASSERT_EQ(engine.setDriver(*jackDriver), 0);
        }
    }

    testsupport::TempDirectory home;
    testsupport::TempDirectory data;
    shelltest::ScopedEnvironment configHome{"XDG_CONFIG_HOME", home.path()};
    shelltest::ScopedEnvironment dataHome{"XDG_DATA_HOME", data.path()};
    instrumenttest::TemporaryCatalogue catalogue{
        {{"Tarvessa", TARVESSA_PLUGIN_OUTPUT_DIR}, {instrumenttest::kFixtureName, instrumenttest::kPluginDir}}};
    instrumenttest::Fixture fixture;
    uitest::RecordedMessageBoxes boxes;
    // What the lower layers report reaches `boxes` as the program's windows show it.
    ErrorBoxes errorBoxes;
    platform::ScopedErrorReporter reporting{errorBoxes};
    // A rate of its own (or a case that stops its server) gets a server of its own; the others
    // share the program's.
    std::unique_ptr<testsupport::JackServer> ownJack;
    testsupport::JackServer& jack;
    std::unique_ptr<ChildProcess> sequencer = [this] {
        // Before the engine starts, so that its port is one of the MIDI-in devices.
        auto process = std::make_unique<ChildProcess>(sequenceAt(jack.sampleRate()));
        // Until the port is there, not only the server: a port that appears after the engine
        // started is no MIDI-in device, and the window would hear nothing.
        for (int i = 0; i < 100 && !testsupport::jackPortExists("keys:out"); ++i) QTest::qWait(100);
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

TEST_F(DesktopTest, ChoosingAsioAndTheJackDriverInTheDialogMakesTheWindowPlay) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_NO_FATAL_FAILURE(saveSilentProfile());
    ASSERT_TRUE(start());
    CMainFrame* window = firstWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_GE(window->slot, 0);
    EXPECT_EQ(engine.getDriver(), -1) << "a saved \"none\" plays nothing until a driver is chosen";
    bool senderListed = false;
    for (int port = 0; port < engine.getMidiInCount(); ++port) senderListed |= engine.getMidiInName(port) == "keys:out";
    ASSERT_TRUE(senderListed) << "the sender's port must exist before the engine lists the MIDI-in devices";

    CPrefsDialog dialog(engine, window, [window] { window->broadcastConfigChange(); });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    choose(dialog.protocolList(), QStringLiteral("Asio"));
    choose(dialog.driverList(), QStringLiteral("Asio JACK"));
    ASSERT_GE(engine.getDriver(), 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(dialog.controlPanelButton()->isHidden());
    EXPECT_EQ(dialog.sampleRateList()->currentText(), "44100");

    expectBothNotesPlayed();
}

// A first start (nothing saved) while a JACK server runs: the window plays through it with no
// dialog touched, no message and no notice, and the choice is saved at exit.
TEST_F(DesktopTest, AFirstStartWithAJackServerPlaysThroughItWithNoDialogTouched) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_TRUE(start());
    bool senderListed = false;
    for (int port = 0; port < engine.getMidiInCount(); ++port) senderListed |= engine.getMidiInName(port) == "keys:out";
    ASSERT_TRUE(senderListed) << "the sender's port must exist before the engine lists the MIDI-in devices";
    ASSERT_GE(engine.getDriver(), 0);
    EXPECT_EQ(engine.getProtocolName(engine.getProtocol()), "Asio");
    EXPECT_EQ(engine.getDriverName(engine.getDriver()), "Asio JACK");
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(app.audioNotice().isEmpty());
    EXPECT_GT(firstWindow()->toolBar()->outputList()->count(), 0);
    expectBothNotesPlayed();

    app.exitInstance();
    started = false;
    const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
    EXPECT_EQ(profile->readText("Settings", "protocol").value_or(""), "Asio");
    EXPECT_EQ(profile->readText("Settings", "driver").value_or(""), "Asio JACK");
}

// File > Preferences in an open window: choosing the JACK driver fills that window's Out list
// (and every other window's) at once, and OK saves the choice before the program ends.
TEST_F(DesktopTest, ChoosingJackInPreferencesFillsEveryOutListAndOkSavesTheChoice) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_NO_FATAL_FAILURE(saveSilentProfile());
    ASSERT_TRUE(start());
    CMainFrame* window = firstWindow();
    ASSERT_NE(window, nullptr);
    CMainFrame* other = app.newInstrumentWindow(instrumenttest::kFixtureName);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(window->toolBar()->outputList()->count(), 0) << "no driver, no outputs";

    bool chosen = false;
    QTimer::singleShot(0, window, [&] {
        auto* dialog = qobject_cast<CPrefsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        choose(dialog->protocolList(), QStringLiteral("Asio"));
        choose(dialog->driverList(), QStringLiteral("Asio JACK"));
        chosen = true;
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("control1"));
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    QAction* preferences = window->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kPreferences));
    ASSERT_NE(preferences, nullptr);
    preferences->trigger();
    ASSERT_TRUE(chosen);
    ASSERT_GE(engine.getDriver(), 0);
    for (CMainFrame* w : {window, other}) {
        const QComboBox* out = w->toolBar()->outputList();
        EXPECT_EQ(out->count(), engine.getOutputCount() / 2);
        EXPECT_GT(out->count(), 0);
        EXPECT_EQ(out->currentIndex(), 0);
    }
    // Right after OK, while the program still runs.
    const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
    EXPECT_EQ(profile->readText("Settings", "protocol").value_or(""), "Asio");
    EXPECT_EQ(profile->readText("Settings", "driver").value_or(""), "Asio JACK");
    EXPECT_EQ(profile->readText("Settings", "srate").value_or(""), std::to_string(jack.sampleRate()));
}

TEST_F(DesktopTest, TheToolbarMeterShowsTheLoadOfTheWindowsPlayingThroughJack) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    // The fixture's delay is set in this process: its instance has to be one of this process.
    ASSERT_TRUE(platform::openUserProfileStore("Belcano", "Tarvessa")->writeText("Settings", "isolation", "0"));
    ASSERT_TRUE(start());
    CMainFrame* window = firstWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(chooseJackDriver());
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

// Saved settings that name 44100 Hz, and a JACK server that runs at another rate: the window
// plays at the server's rate, the dialog shows it, and it is what is saved at exit.
class DesktopTestAtServerRate : public DesktopTest, public ::testing::WithParamInterface<int> {
protected:
    DesktopTestAtServerRate() : DesktopTest(GetParam()) {}
};

TEST_P(DesktopTestAtServerRate, SavedSettingsOfAnotherRatePlayAtTheServersRate) {
    ASSERT_TRUE(jack.running());
    {
        const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
        for (const auto& [name, value] : {std::pair{"protocol", "Asio"}, std::pair{"driver", "Asio JACK"},
                                          std::pair{"srate", "44100"}, std::pair{"latency", "512"}})
            ASSERT_TRUE(profile->writeText("Settings", name, value));
    }
    ASSERT_TRUE(start());
    ASSERT_GE(engine.getDriver(), 0);
    EXPECT_EQ(engine.getSampleRate(), static_cast<float>(GetParam()));
    EXPECT_TRUE(boxes.shown.empty());
    {
        CPrefsDialog dialog(engine, firstWindow());
        EXPECT_EQ(dialog.sampleRateList()->currentText(), QString::number(GetParam()));
    }
    expectBothNotesPlayed();

    app.exitInstance();
    started = false;
    const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
    EXPECT_EQ(profile->readText("Settings", "srate").value_or(""), std::to_string(GetParam()));
    EXPECT_EQ(profile->readText("Settings", "latency").value_or(""), "256");
}

INSTANTIATE_TEST_SUITE_P(ServerRates, DesktopTestAtServerRate, ::testing::Values(48000, 96000));

// The JACK server is stopped while the window plays and started again at another rate, and so
// is the MIDI sender: the window says the driver stopped as it says any driver failure, opens it
// again once the server answers and plays what the sender sends, at its pitch.
class DesktopTestWithItsOwnServer : public DesktopTest {
protected:
    DesktopTestWithItsOwnServer() : DesktopTest(44100) {}
};

TEST_F(DesktopTestWithItsOwnServer, AServerThatGoesAwayIsSaidAndTheWindowPlaysAgainOnceItIsBack) {
    ASSERT_TRUE(jack.running());
    ASSERT_TRUE(start());
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    CPrefsDialog dialog(engine, firstWindow());
    choose(dialog.driverList(), QStringLiteral("Asio JACK"));
    const int driver = engine.getDriver();
    ASSERT_GE(driver, 0);
    expectBothNotesPlayed();

    sequencer.reset();
    ASSERT_TRUE(jack.restart(48000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }, 10000));
    EXPECT_EQ(boxes.shown[0].text,
              "Error while initializing driver Asio JACK\n(Error -302)\nThe JACK server went away or shut this "
              "program out: the driver plays again as soon as a server answers, or choose Direct X in File > "
              "Preferences.");
    EXPECT_EQ(boxes.shown[0].caption, "Tarvessa");
    sequencer = std::make_unique<ChildProcess>(sequenceAt(48000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.getDriver() == driver; }, 10000));
    EXPECT_EQ(engine.getSampleRate(), 48000.0f);
    expectBothNotesPlayed();
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// The server comes back at another rate while the window records: the sign names the file the
// take now goes into, and the take is in two files, each whole in its own format.
// A saved JACK driver and no server at start: the window says so (no box), and the driver opens
// once a server answers, with the outputs in the window's Out list.
TEST_F(DesktopTestWithItsOwnServer, ASavedJackDriverWaitsForAServerAndOpensWhenItAnswers) {
    sequencer.reset();
    jack.stop();
    {
        const auto profile = platform::openUserProfileStore("Belcano", "Tarvessa");
        ASSERT_TRUE(profile->writeText("Settings", "protocol", "Asio"));
        ASSERT_TRUE(profile->writeText("Settings", "driver", "Asio JACK"));
    }
    ASSERT_TRUE(start());
    EXPECT_EQ(engine.getDriver(), -1);
    EXPECT_TRUE(boxes.shown.empty());
    const auto* notice = firstWindow()->findChild<QLabel*>(QStringLiteral("audioNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("No JACK server is running"))) << notice->text().toStdString();
    EXPECT_EQ(firstWindow()->toolBar()->outputList()->count(), 0);

    ASSERT_TRUE(jack.restart());
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.getDriver() >= 0; }, 20000));
    EXPECT_EQ(engine.getDriverName(engine.getDriver()), "Asio JACK");
    EXPECT_TRUE(testsupport::jackPortExists("Tarvessa:out_1"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return firstWindow()->findChild<QLabel*>(QStringLiteral("audioNotice")) == nullptr; }, 5000));
    EXPECT_GT(firstWindow()->toolBar()->outputList()->count(), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(DesktopTestWithItsOwnServer, ARecordingGoesOnInAFileOfItsOwnWhenTheServerComesBackAtAnotherRate) {
    ASSERT_TRUE(jack.running());
    ASSERT_TRUE(start());
    ASSERT_EQ(engine.setProtocol(Audio::kAsioProtocol), 0);
    CPrefsDialog dialog(engine, firstWindow());
    choose(dialog.driverList(), QStringLiteral("Asio JACK"));
    const int driver = engine.getDriver();
    ASSERT_GE(driver, 0);
    const QLabel* sign = firstWindow()->findChild<QLabel*>(QStringLiteral("recordingSign"));
    ASSERT_NE(sign, nullptr);

    testsupport::TempDirectory takes;
    const std::string take = takes.file("take.wav");
    std::string error;
    ASSERT_TRUE(app.recordControl().start(take, error)) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.recordControl().seconds() >= 0.5; }, 20000));
    EXPECT_TRUE(sign->text().startsWith(QStringLiteral("Recording 0:0"))) << sign->text().toStdString();
    EXPECT_FALSE(sign->text().contains(QStringLiteral(".wav"))) << sign->text().toStdString();

    sequencer.reset();
    ASSERT_TRUE(jack.restart(48000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return engine.getDriver() == driver && engine.getSampleRate() == 48000.0f; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sign->text().endsWith(QStringLiteral(" into take-2.wav")); }, 20000))
        << sign->text().toStdString();
    EXPECT_EQ(sign->toolTip().toStdString(), takes.file("take-2.wav"));
    EXPECT_EQ(app.recordControl().currentPath(), takes.file("take-2.wav"));
    const double switched = app.recordControl().seconds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.recordControl().seconds() >= switched + 0.5; }, 20000));
    const auto summary = app.recordControl().stop();
    ASSERT_TRUE(summary);
    ASSERT_TRUE(summary->ok) << summary->error;
    EXPECT_EQ(summary->files, (std::vector<std::string>{take, takes.file("take-2.wav")}));

    for (const auto& [path, rate] : {std::pair{take, 44100}, std::pair{takes.file("take-2.wav"), 48000}}) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
        sf_close(file);
        EXPECT_EQ(info.samplerate, rate) << path;
        // The window plays into the first pair: the driver's other pairs stay out of the take.
        EXPECT_EQ(info.channels, 2) << path;
        EXPECT_GT(info.frames, rate / 4) << path;
    }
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
    ASSERT_NO_FATAL_FAILURE(chooseJackDriver());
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

// File > Record..., the notes jack_midiseq sends, Stop Recording: the window says that it records
// and for how long meanwhile, and the file holds both notes at their pitches.
TEST_F(DesktopTest, RecordNotesAndStopAndTheFileHoldsThem) {
    ASSERT_TRUE(jack.running()) << jack.failure();
    ASSERT_TRUE(start());
    CMainFrame* window = firstWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NO_FATAL_FAILURE(chooseJackDriver());
    ASSERT_GE(engine.getDriver(), 0);
    auto command = [&](int id) { return window->findChild<QAction*>(QStringLiteral("command%1").arg(id)); };
    QAction* record = command(commands::kFileRecord);
    QAction* stop = command(commands::kFileStopRecording);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(stop, nullptr);
    const QLabel* sign = window->findChild<QLabel*>(QStringLiteral("recordingSign"));
    ASSERT_NE(sign, nullptr);
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(sign->isVisible());

    testsupport::TempDirectory takes;
    const std::string take = takes.file("take.wav");
    {
        const ScopedRecordFileDialog answer([&] { return std::optional<std::string>(take); });
        record->trigger();
    }
    ASSERT_TRUE(app.recordControl().recording()) << ::testing::PrintToString(boxes.shown.size());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(sign->isVisible());
    // 3.5 s hold both notes whole; the sign counts the seconds meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.recordControl().seconds() >= 3.5; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sign->text() == QStringLiteral("Recording 0:03"); }, 5000))
        << sign->text().toStdString();
    stop->trigger();
    EXPECT_FALSE(app.recordControl().recording());
    EXPECT_FALSE(sign->isVisible());
    EXPECT_TRUE(record->isEnabled());
    EXPECT_TRUE(boxes.shown.empty()) << "no frame may have been dropped";

    SF_INFO info{};
    SNDFILE* file = sf_open(take.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.samplerate, jack.sampleRate());
    EXPECT_EQ(info.channels, 2) << "the pair the window plays into, of " << engine.getOutputCount();
    std::vector<float> left;
    for (sf_count_t n = 0; n < info.frames; ++n)
        left.push_back(interleaved[static_cast<std::size_t>(n * info.channels)]);
    const std::vector<double> pitches = testsupport::notePitches(left, info.samplerate);
    auto heard = [&](double frequency) {
        return std::any_of(pitches.begin(), pitches.end(),
                           [&](double f) { return std::fabs(f / frequency - 1.0) < 0.02; });
    };
    EXPECT_TRUE(heard(440.0)) << ::testing::PrintToString(pitches);
    EXPECT_TRUE(heard(880.0)) << ::testing::PrintToString(pitches);
}

}  // namespace
