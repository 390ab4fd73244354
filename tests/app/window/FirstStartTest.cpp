// The audio a start opens when the profile names none, and what the windows say while nothing
// plays: ALSA's default output of "Direct X" when no JACK server answers, else no driver and a
// notice in each window (and on stderr) naming the menu and the choices that give sound; a saved
// JACK driver whose server is not up yet is said and waited for; a saved "none" is honoured. (The
// JACK server's cases, and the sound itself, are the desktop tests'.) These tests never reach a
// JACK server: their program's environment names one that does not run.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "resources/DriverReasons.h"
#include "tests/drivers/doubles/TestDirectSound.h"
#include "ui/CPrefsDialog.h"
#include "ui/CStandAloneToolBar.h"

#include <QComboBox>
#include <QLabel>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <string>

namespace {

using shelltest::ShellEnvironment;

// The notice the window shows, or nothing.
QString noticeOf(const CMainFrame& window) {
    const auto* label = window.findChild<QLabel*>(QStringLiteral("audioNotice"));
    return label != nullptr && label->isVisibleTo(&window) ? label->text() : QString();
}

std::string driverOf(Application& engine) {
    const int driver = engine.getDriver();
    return driver >= 0 ? engine.getDriverName(driver) : "none";
}

std::string protocolOf(Application& engine) {
    const int protocol = engine.getProtocol();
    return protocol >= 0 ? engine.getProtocolName(protocol) : "none";
}

TEST(FirstStartTest, WithNoOutputThatAnswersEachWindowAndStderrSayHowToGetSound) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(app.initInstance({}));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(protocolOf(env.engine), "Direct X");
    EXPECT_EQ(driverOf(env.engine), "none");
    EXPECT_TRUE(env.boxes.shown.empty()) << "a notice, not a box that stops the musician";
    const std::string english = driverreasons::englishNoOutputText().toStdString();
    EXPECT_NE(said.find("tarvessa: " + english), std::string::npos) << said;
    EXPECT_EQ(said.find(english), said.rfind(english)) << "said once";
    for (const char* words : {"File > Preferences", "\"Asio JACK\"", "QjackCtl", "\"Direct X\""})
        EXPECT_NE(english.find(words), std::string::npos) << words;

    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_EQ(noticeOf(*app.windows.front()), driverreasons::noOutputText());
    // A window opened later says it too; once a driver plays, no window does.
    CMainFrame* second = app.newInstrumentWindow("Tarvessa");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(noticeOf(*second), driverreasons::noOutputText());
    const int heightWithNotice = second->height();
    {
        CPrefsDialog dialog(env.engine, second, [&app] { app.onAudioChosen(); });
        const int speakers = dialog.driverList()->findText(QStringLiteral("Speakers"));
        ASSERT_GE(speakers, 0);
        dialog.driverList()->setCurrentIndex(speakers);
        emit dialog.driverList()->activated(speakers);
    }
    EXPECT_EQ(driverOf(env.engine), "Speakers");
    shelltest::processEvents();
    for (CMainFrame* window : app.windows) EXPECT_TRUE(noticeOf(*window).isEmpty());
    // The status line stays (it also holds the recording sign): only the notice's extra lines go.
    EXPECT_LE(second->height(), heightWithNotice) << "the window is as large as before the notice";
    app.exitInstance();
    EXPECT_EQ(env.setting("driver"), "Speakers");
}

TEST(FirstStartTest, WithoutAJackServerAlsasDefaultOutputPlaysAndIsSaved) {
    ShellEnvironment env;
    // ALSA's listing as a machine with a default output has it.
    testdoubles::TestDirectSoundSystem alsa{{"Default ALSA Output", "HDA Intel PCH, ALC892 Analog"}};
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    EXPECT_EQ(protocolOf(env.engine), "Direct X");
    EXPECT_EQ(driverOf(env.engine), "Default ALSA Output");
    EXPECT_TRUE(env.boxes.shown.empty());
    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_TRUE(noticeOf(*app.windows.front()).isEmpty());
    EXPECT_GT(app.windows.front()->toolBar()->outputList()->count(), 0);
    app.exitInstance();
    // Chosen once: the next start honours it like any saved choice.
    EXPECT_EQ(env.setting("protocol"), "Direct X");
    EXPECT_EQ(env.setting("driver"), "Default ALSA Output");
}

// Saved settings are the user's: a saved "none" (how tests and users keep a start silent) and a
// saved driver that this machine lacks are honoured without a word, as before.
TEST(FirstStartTest, SavedSettingsAreHonouredEvenWhenNothingPlays) {
    for (const char* driver : {"none", "Asio Gone Driver"}) {
        ShellEnvironment env;
        testdoubles::TestDirectSoundSystem alsa{{"Default ALSA Output"}};
        env.saveSetting("protocol", std::string(driver) == "none" ? "Direct X" : "Asio");
        env.saveSetting("driver", driver);
        CStandaloneApp app(env.engine);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(app.initInstance({}));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("tarvessa:"), std::string::npos) << driver << ": " << said;
        EXPECT_EQ(driverOf(env.engine), "none") << driver;
        EXPECT_TRUE(noticeOf(*app.windows.front()).isEmpty()) << driver;
        EXPECT_TRUE(env.boxes.shown.empty()) << driver;
        app.exitInstance();
    }
}

TEST(FirstStartTest, ASavedJackDriverWithoutAServerIsSaidOnceAndWaitedFor) {
    ShellEnvironment env;
    env.saveSetting("protocol", "Asio");
    env.saveSetting("driver", "Asio JACK");
    CStandaloneApp app(env.engine);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(app.initInstance({}));
    app.watchDevices();
    app.watchDevices();
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string english = driverreasons::englishWaitingForJackText().toStdString();
    EXPECT_NE(said.find("tarvessa: " + english), std::string::npos) << said;
    EXPECT_EQ(said.find(english), said.rfind(english)) << "said once, not at every watch";
    EXPECT_TRUE(env.boxes.shown.empty());
    EXPECT_EQ(protocolOf(env.engine), "Asio");
    EXPECT_EQ(driverOf(env.engine), "none");
    EXPECT_EQ(app.waitingDriver(), "Asio JACK");
    EXPECT_EQ(noticeOf(*app.windows.front()), driverreasons::waitingForJackText());

    // The user chooses another driver meanwhile: that choice stands, nothing is waited for.
    {
        CPrefsDialog dialog(env.engine, app.windows.front(), [&app] { app.onAudioChosen(); });
        const int test = dialog.driverList()->findText(QString::fromStdString(shelltest::kAsioTestDriverName));
        ASSERT_GE(test, 0);
        dialog.driverList()->setCurrentIndex(test);
        emit dialog.driverList()->activated(test);
    }
    EXPECT_TRUE(app.waitingDriver().empty());
    EXPECT_EQ(driverOf(env.engine), shelltest::kAsioTestDriverName);
    EXPECT_TRUE(noticeOf(*app.windows.front()).isEmpty());
    app.exitInstance();
}

// Choosing the JACK driver with no server running: the error box keeps the program's two lines
// and says why, and what to do, on a third.
TEST(FirstStartTest, ChoosingJackWithoutAServerSaysWhyInTheErrorBox) {
    ShellEnvironment env;
    env.saveSetting("protocol", "Direct X");
    env.saveSetting("driver", "none");
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    CPrefsDialog dialog(env.engine, app.windows.front());
    const int asio = dialog.protocolList()->findText(QStringLiteral("Asio"));
    dialog.protocolList()->setCurrentIndex(asio);
    emit dialog.protocolList()->activated(asio);
    const int jack = dialog.driverList()->findText(QStringLiteral("Asio JACK"));
    ASSERT_GE(jack, 0);
    dialog.driverList()->setCurrentIndex(jack);
    emit dialog.driverList()->activated(jack);
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_EQ(env.boxes.shown[0].text,
              "Error while initializing driver Asio JACK\n(Error -303)\nNo JACK server is running: start one (for "
              "example with QjackCtl) or choose Direct X in File > Preferences.");
    app.exitInstance();
}

}  // namespace
