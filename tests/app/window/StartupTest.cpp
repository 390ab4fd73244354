// The application object's life: start on an empty or saved profile, the command line, no
// instrument installed, the exit hook's settings, the end of the program with its last window, and
// the desktop entry its windows name.

#include "tests/app/window/ShellTestSupport.h"

#include "app/CommandLine.h"
#include "app/document/DocumentFile.h"
#include "app/document/DocumentFormat.h"
#include "app/window/ChildView.h"
#include "app/window/MainFrame.h"
#include "app/window/QtMessageBoxService.h"
#include "app/window/RecentFileList.h"
#include "app/window/StandaloneApp.h"
#include "instrument/vst/VstAbi.h"
#include "resources/StringTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using platform::MessageBoxAnswer;
using platform::MessageBoxIcon;
using shelltest::Installed;
using shelltest::ShellEnvironment;

std::string text(int id) { return strings::load(id).toStdString(); }

// On a first run the user has picked no audio device, so the exit hook may write the knob mode but
// must leave the audio settings absent.
TEST(ShellStartTest, EmptyProfileOpensOneWindowAndSavesOnlyTheKnobMode) {
    ShellEnvironment env;
    {
        // The inner scope destroys the application before the settings are read, so the checks
        // below see what remains after its whole life.
        CStandaloneApp app(env.engine);
        ASSERT_TRUE(app.initInstance({}));
        EXPECT_TRUE(env.boxes.shown.empty());
        EXPECT_FALSE(app.quitRequested());

        ASSERT_EQ(app.windows.size(), 1u);
        CMainFrame* window = app.windows.front();
        EXPECT_GE(window->slot, 0);
        EXPECT_EQ(window->instrumentName, "Tarvessa");
        EXPECT_EQ(window->windowTitle(), "Tarvessa");
        EXPECT_TRUE(window->isVisible());
        // The main window stays hidden and has no instrument, hence slot -1. The windows a user
        // sees are those in app.windows.
        EXPECT_FALSE(app.mainWindow()->isVisible());
        EXPECT_EQ(app.mainWindow()->slot, -1);
        // First run: no protocol or driver is chosen for the user.
        EXPECT_EQ(env.engine.getDriver(), -1);
        EXPECT_EQ(app.exitInstance(), 0);
    }
    EXPECT_EQ(env.setting("knobmode"), "0");
    // setting() returns an optional, so this checks that the value is absent; an empty value would
    // fail.
    for (const char* unwritten : {"protocol", "driver", "latency", "srate"})
        EXPECT_FALSE(env.setting(unwritten)) << unwritten;
}

// The name is expected once the application object is constructed, without initInstance. It
// carries no extension, so ".desktop" is appended to find the installed file.
TEST(ShellStartTest, TheWindowsNameTheDesktopEntryThatIsInstalled) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    const QString name = QGuiApplication::desktopFileName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::string(TARVESSA_DESKTOP_ENTRY_DIR) + "/" + name.toStdString() +
                                                 ".desktop"))
        << name.toStdString();
}

// Posting from another thread must only queue the tick, since the editors may be idled on the
// user-interface thread alone.
TEST(ShellStartTest, TicksFromAnotherThreadIdleTheEditorsOnTheUiThreadOnceEach) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    // Drains what the start left in the queue, so that the count taken next is a clean base for
    // the comparison.
    shelltest::processEvents();
    const std::size_t before = shelltest::dispatcherCalls(env.fixture, 19 /* effEditIdle */).size();
    std::thread ticker([&] {
        for (int i = 0; i < 5; ++i) app.mainWindow()->post(WM_EDITOR_TICK);
    });
    ticker.join();
    // All five posts are done once the thread is joined, yet no idle call may have happened,
    // because this thread has not run its events.
    EXPECT_EQ(shelltest::dispatcherCalls(env.fixture, 19).size(), before);
    shelltest::processEvents();
    // Ticks that piled up while the UI thread was busy are one tick.
    EXPECT_EQ(shelltest::dispatcherCalls(env.fixture, 19).size(), before + 1);
    app.exitInstance();
}

// One saved profile and what it should lead to. latencyApplied is read for "Direct X" rows and
// ratesSet for the Asio ones.
struct SavedAudio {
    const char* protocol;
    const char* driver;
    const char* latency;
    const char* rate;
    bool latencyApplied;
    std::vector<double> ratesSet;  // what the test ASIO driver was asked
};

class ShellSavedAudioTest : public ::testing::TestWithParam<SavedAudio> {};

// The settings are written before the application exists, because initInstance is what reads and
// applies them.
TEST_P(ShellSavedAudioTest, LatencyAndRateApplyOnlyWhenAboveZero) {
    const SavedAudio& saved = GetParam();
    ShellEnvironment env;
    env.saveSetting("protocol", saved.protocol);
    env.saveSetting("driver", saved.driver);
    env.saveSetting("latency", saved.latency);
    env.saveSetting("srate", saved.rate);
    CStandaloneApp app(env.engine);
    app.initInstance({});
    ASSERT_GE(env.engine.getDriver(), 0);
    EXPECT_EQ(env.engine.getProtocolName(env.engine.getProtocol()), saved.protocol);
    EXPECT_EQ(env.engine.getDriverName(env.engine.getDriver()), saved.driver);
    // The DirectSound-like layer takes any latency in its range; ASIO drivers keep their own.
    if (std::string(saved.protocol) == "Direct X") {
        // Compares two truth values: with a saved 512 the latency must be 512, and with 0 or -5 it
        // must be something else, without fixing which default the engine uses.
        EXPECT_EQ(env.engine.getLatency() == 512, saved.latencyApplied) << env.engine.getLatency();
    } else {
        // An empty list means that the driver was never asked to change its rate, as expected for
        // a saved 0 or -48000; a saved 48000 must arrive exactly once.
        EXPECT_EQ(env.driver.state->setRates, saved.ratesSet);
    }
    app.exitInstance();
}

INSTANTIATE_TEST_SUITE_P(Saved, ShellSavedAudioTest,
                         ::testing::Values(SavedAudio{"Direct X", "Speakers", "0", "0", false, {}},
                                           SavedAudio{"Direct X", "Speakers", "-5", "0", false, {}},
                                           SavedAudio{"Direct X", "Speakers", "512", "0", true, {}},
                                           SavedAudio{"Asio", "Asio Shell Test Driver", "512", "0", false, {}},
                                           SavedAudio{
                                               "Asio", "Asio Shell Test Driver", "512", "48000", false, {48000.0}},
                                           SavedAudio{"Asio", "Asio Shell Test Driver", "512", "-48000", false, {}}));

// Both values must be present and known for a driver to be chosen. With an unknown driver the
// protocol still stays selected: "Asio" with "Asio Gone Driver" ends with Asio, no driver and no
// latency saved at exit.
TEST(ShellStartTest, SavedProtocolAndDriverAreSelectedOnlyWhenBothArePresent) {
    struct Case {
        std::optional<std::string> protocol;
        std::optional<std::string> driver;
        // The checks ask only whether this is 0, meaning that a driver was selected; -1 marks rows
        // with a missing value and -2 rows with an unknown name.
        int result;
        std::string protocolAfter;  // empty: none
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, -1, ""},
        {"Asio", std::nullopt, -1, ""},
        {"Nonexistent", shelltest::kAsioTestDriverName, -2, ""},
        {"Asio", "Asio Gone Driver", -2, "Asio"},
        {"Asio", shelltest::kAsioTestDriverName, 0, "Asio"},
    };
    for (const Case& c : cases) {
        ShellEnvironment env;
        if (c.protocol) env.saveSetting("protocol", *c.protocol);
        if (c.driver) env.saveSetting("driver", *c.driver);
        env.saveSetting("knobmode", "2");
        CStandaloneApp app(env.engine);
        ASSERT_TRUE(app.initInstance({}));
        const int protocolBefore = env.engine.getProtocol();
        // No protocol may be selected at all, in which case the index is negative and must not be
        // used to ask for a name.
        const std::string after = protocolBefore >= 0 ? env.engine.getProtocolName(protocolBefore) : "";
        EXPECT_EQ(env.engine.getKnobMode(), 2) << "knob mode is applied whatever else happens";
        // An empty expectation rules out just "Asio", so the engine may have no protocol or some
        // other one.
        if (c.protocolAfter.empty()) {
            EXPECT_NE(after, "Asio");
        } else {
            EXPECT_EQ(after, c.protocolAfter);
        }
        EXPECT_EQ(env.engine.getDriver() >= 0, c.result == 0);
        // The exit hook writes the settings, so the checks on the saved values have to come after
        // it.
        app.exitInstance();
        // Written at exit only with both a protocol and a driver.
        EXPECT_EQ(env.setting("latency").has_value(), c.result == 0);
        EXPECT_EQ(env.setting("knobmode"), "2");
        if (c.result == 0) {
            // No rate was saved beforehand, so this value comes from the running engine.
            EXPECT_EQ(env.setting("srate"), "44100");
        }
    }
}

// run() has to come back by itself with -1 after the message, with no window ever opened. The
// scripted service answers the warning at once, so nothing waits for a user.
TEST(ShellStartTest, NoInstrumentInstalledTellsTheUserAndEndsWithMinusOne) {
    ShellEnvironment env(Installed::Nothing);
    CStandaloneApp app(env.engine);
    EXPECT_EQ(app.run({}), -1);
    ASSERT_FALSE(env.boxes.shown.empty());
    EXPECT_EQ(env.boxes.shown.front().text, text(strings::InstrumentNotFound));
    EXPECT_EQ(env.boxes.shown.front().icon, MessageBoxIcon::Warning);
    EXPECT_EQ(env.boxes.shown.front().caption, "Tarvessa");
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(env.setting("knobmode"), "0") << "the exit hook still ran";
}

TEST(ShellStartTest, AStopRequestClosesAStartUpMessageAndEndsTheProgram) {
    ShellEnvironment env(Installed::Nothing);
    // The real dialog: its own event loop is the only one running while it waits.
    QtMessageBoxService dialogs;
    // The scripted service is kept so that it can be put back before dialogs goes out of scope;
    // otherwise the installed pointer would outlive the object.
    platform::MessageBoxService* const scripted = platform::setMessageBoxService(&dialogs);
    CStandaloneApp app(env.engine);
    // Queued before run(), the request fires inside the message's own event loop. It must close
    // the box and pass its own code on: the result is 0, not the -1 that a missing instrument
    // gives when the message is simply answered.
    QTimer::singleShot(0, &app, [&app] { app.requestQuit(0); });
    EXPECT_EQ(app.run({}), 0) << "ended by the stop, not by the message";
    platform::setMessageBoxService(scripted);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(env.setting("knobmode"), "0") << "the exit hook still ran";
}

// The document the windows open comes from the program's one parse of its command line; the
// toolkit's own options and their values, which that parse cannot tell from operands, are what
// QApplication took out of the arguments.
TEST(ShellCommandLineTest, TheDocumentIsTheFirstOperandTheToolkitLeft) {
    struct Case {
        const char* name;
        std::vector<std::string> given;  // the command line, without the program's name
        std::vector<std::string> left;   // what QApplication left of it
        std::optional<std::string> file;
    };
    const std::vector<Case> cases{
        {"no arguments", {}, {}, std::nullopt},
        {"a document alone", {"/home/user/song.tavdoc"}, {"/home/user/song.tavdoc"}, "/home/user/song.tavdoc"},
        {"the toolkit's value is no document",
         {"-platform", "offscreen", "/a/b.tavdoc"},
         {"/a/b.tavdoc"},
         "/a/b.tavdoc"},
        {"the first of two documents",
         {"relative/doc.tavdoc", "/second.tavdoc"},
         {"relative/doc.tavdoc", "/second.tavdoc"},
         "relative/doc.tavdoc"},
        {"switches only", {"-x", "-y"}, {"-x", "-y"}, std::nullopt},
        {"a name that is not UTF-8, byte for byte",
         {"/a/\xff\xfe.tavdoc"},
         {"/a/\xff\xfe.tavdoc"},
         "/a/\xff\xfe.tavdoc"},
        // The toolkit's value is also the name of a later document: the document between them is
        // the first the user named.
        {"a toolkit value named like a later document",
         {"-display", "x.tavdoc", "y.tavdoc", "x.tavdoc"},
         {"y.tavdoc", "x.tavdoc"},
         "y.tavdoc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream err;
        // Parse errors are written to err, and the result must be checked before it is
        // dereferenced below.
        const auto line = parseCommandLine(c.given, err);
        ASSERT_TRUE(line) << err.str();
        // The full parse and the arguments left by QApplication are both needed. For "-display
        // x.tavdoc y.tavdoc x.tavdoc" the parse alone would see the option's value as the first
        // document; what is left, y.tavdoc then x.tavdoc, shows that y.tavdoc is the one meant.
        EXPECT_EQ(CommandLineInfo::fromCommandLine(*line, c.left).fileName, c.file);
    }
}

// The program itself, given a document whose name is Latin-1 bytes, alone or after one of the
// toolkit's options and its value: it opens that document (and lists it among the recent files),
// not a name Qt's decoding made up nor the toolkit's value.
TEST(ShellCommandLineTest, TheProgramOpensTheDocumentItIsGiven) {
    // The empty entry is the run without any toolkit option.
    const std::vector<std::vector<std::string>> toolkitOptions{{}, {"-platform", "offscreen"}};
    for (const std::vector<std::string>& before : toolkitOptions) {
        SCOPED_TRACE(::testing::PrintToString(before));
        ShellEnvironment env;
        StandaloneDocument document;
        document.instrumentName = "Tarvessa";
        // Neither byte E9 before a space nor byte FF is valid UTF-8, so decoding this name and
        // encoding it again would not give the same bytes.
        const std::string path = env.data.file("caf\xe9 \xff.tavdoc");
        // replaceFile returns 0 on success. The document must be on disk before the program
        // starts.
        ASSERT_EQ(replaceFile(path, encodeDocument(document)), 0);
        const std::string log = env.home.file("program.log");
        std::vector<std::string> command{TARVESSA_PROGRAM};
        command.insert(command.end(), before.begin(), before.end());
        command.push_back(path);
        testsupport::ChildProcess program(command, log);
        ASSERT_TRUE(program.started());
        RecentFileList recent;
        // The program runs as a separate process, so its profile is the sign that the document
        // opened. It is read again on each poll, for up to 60 seconds, and the program's log is
        // shown if nothing arrives.
        EXPECT_TRUE(testsupport::waitUntil(std::chrono::seconds(60),
                                           [&] {
                                               recent.load(*env.profile());
                                               return recent.size() > 0;
                                           }))
            << "the document did not open:\n"
            << testsupport::readText(log);
        // Exactly one entry with the same bytes: neither an altered name nor "offscreen" may have
        // been taken for a document.
        EXPECT_EQ(recent.paths(), std::vector<std::string>{path});
        // An exit code of 0 after SIGTERM shows that the program ended in an orderly way instead
        // of being killed by the signal.
        EXPECT_EQ(program.stop(SIGTERM), 0);
    }
}

// The comparison is case-sensitive and looks at the end of the whole path, so "song.TAVDOC",
// "song.tavdoc.txt" and a folder named "folder.tavdoc" do not count as documents.
TEST(ShellCommandLineTest, OnlyAnExactTavdocExtensionIsOpenedOtherwiseANewWindowOpens) {
    struct Case {
        std::string name;
        bool documentTried;
    };
    for (const Case& c : {Case{"song.tavdoc", true}, Case{"song.TAVDOC", false}, Case{"bank.tarvbank", false},
                          Case{"song.tavdoc.txt", false}, Case{"folder.tavdoc/song", false}}) {
        ShellEnvironment env;
        CStandaloneApp app(env.engine);
        // The file does not exist: opening it fails with the document code's message.
        const std::string path = env.home.file(c.name);
        // Starting succeeds even when the document cannot be opened, because a new window with the
        // default instrument takes its place.
        ASSERT_TRUE(app.initInstance({path})) << c.name;
        // The file is missing, so an attempt to open it leaves a message; no message means that
        // the name was not treated as a document.
        EXPECT_EQ(!env.boxes.shown.empty(), c.documentTried) << c.name;
        ASSERT_EQ(app.windows.size(), 1u) << c.name;
        EXPECT_EQ(app.windows.front()->instrumentName, "Tarvessa") << "a New window";
        EXPECT_EQ(app.recentFiles().size(), 0) << "a document that did not open is not a recent file";
        app.exitInstance();
    }
}

// Closes the same modified window twice: No must leave everything as it was, and Yes must free the
// instrument and, as this was the last window, ask the program to quit.
TEST(ShellCloseTest, UnsavedChangesAskAndNoKeepsTheWindowWithItsInstrument) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    // Copied out because the slot is still needed for the engine check after the window has been
    // closed.
    const int slot = window->slot;
    env.engine.setModified(slot, true);

    env.boxes.answers = {MessageBoxAnswer::No};
    window->onCloseWindow();
    // Runs pending deletions as well, so a window wrongly scheduled to go would be gone before the
    // checks below look at it.
    shelltest::processEvents();
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_EQ(env.boxes.shown[0].text, "This windows has some unsaved changes\nClose it anyway?");
    EXPECT_EQ(env.boxes.shown[0].buttons, platform::MessageBoxButtons::YesNo);
    EXPECT_EQ(env.boxes.shown[0].icon, MessageBoxIcon::Question);
    ASSERT_EQ(app.windows.size(), 1u);
    EXPECT_EQ(app.windows.front(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->slot, slot);
    EXPECT_NE(env.engine.getInstrument(slot), nullptr);
    EXPECT_FALSE(app.quitRequested());

    env.boxes.answers = {MessageBoxAnswer::Yes};
    window->onCloseWindow();
    // Checked without draining events: the window has to leave the list during the close itself.
    // From here on the window pointer is not used again.
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(env.engine.getInstrument(slot), nullptr);
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(app.quitCode(), 0);
    app.exitInstance();
}

// Sound design is work to lose as well: a parameter the plug-in reports as changed (a knob turned
// in its editor, on the editor's thread or the audio thread) and a program change make closing
// ask, as a routing change does.
TEST(ShellCloseTest, ChangesOfTheInstrumentsOwnStateAskBeforeClosing) {
    // change receives the window's slot for calls through the engine and the fixture's effect
    // index for calls that come from the plug-in.
    struct Case {
        const char* what;
        std::function<void(ShellEnvironment&, int slot, std::int32_t effect)> change;
    };
    const Case cases[] = {
        {"a parameter reported on the user-interface thread",
         [](ShellEnvironment& env, int, std::int32_t effect) {
             // Plays the plug-in's part: it tells the host that parameter 1 now has the value
             // 0.75, as a knob turned in the editor would.
             env.fixture.callHost(effect, vst::audioMasterAutomate, 1, 0, nullptr, 0.75f);
         }},
        {"a parameter reported on the audio thread",
         [](ShellEnvironment& env, int, std::int32_t effect) {
             // The call comes from a thread other than the user-interface one. Joining it ensures
             // that the report is complete before the window is closed.
             std::thread audio([&] { env.fixture.callHost(effect, vst::audioMasterAutomate, 0, 0, nullptr, 0.25f); });
             audio.join();
         }},
        {"a program change",
         [](ShellEnvironment& env, int slot, std::int32_t) {
             // This one goes the other way, from the host to the plug-in, choosing program 3. The
             // fixture is not told to report anything, so sending the event must be enough to mark
             // the instrument as changed.
             env.engine.sendEditorEvent(slot, vst::effSetProgram, 0, 3, nullptr, 0.0f);
         }},
    };
    for (const Case& c : cases) {
        ShellEnvironment env;
        CStandaloneApp app(env.engine);
        ASSERT_TRUE(app.initInstance({}));
        CMainFrame* window = app.windows.front();
        // The effect created last is the one that initInstance has just opened, so its index is
        // the count minus one.
        const std::int32_t effect = env.fixture.effectCount() - 1;
        // A fresh instrument counts as unchanged, which ties the question asked below to the
        // change made in between.
        EXPECT_FALSE(env.engine.isModified(window->slot)) << c.what;
        c.change(env, window->slot, effect);
        env.boxes.answers = {MessageBoxAnswer::No};
        window->onCloseWindow();
        shelltest::processEvents();
        ASSERT_EQ(env.boxes.shown.size(), 1u) << c.what;
        EXPECT_EQ(env.boxes.shown[0].text, "This windows has some unsaved changes\nClose it anyway?") << c.what;
        EXPECT_EQ(app.windows.size(), 1u) << c.what;
        // A save is what makes the work safe again.
        env.engine.setModified(window->slot, false);
        // With the flag cleared, the exit that follows has no unsaved work left to ask about.
        EXPECT_FALSE(env.engine.isModified(window->slot)) << c.what;
        app.exitInstance();
    }
}

TEST(ShellCloseTest, AnUnchangedInstrumentClosesWithoutAQuestion) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    // A second window is opened so that closing one leaves another, and the program must not take
    // that as its end.
    app.onFileNew();
    ASSERT_EQ(app.windows.size(), 2u);
    app.windows.back()->close();  // the title bar's close box
    EXPECT_TRUE(env.boxes.shown.empty());
    EXPECT_EQ(app.windows.size(), 1u);
    EXPECT_FALSE(app.quitRequested()) << "one window is still open";
    app.exitInstance();
}

// Runs the complete life through run(): start, event loop and exit hook. That is why exitInstance
// is not called here, although the knob mode is saved and the engine is shut down.
TEST(ShellCloseTest, ClosingTheLastWindowEndsTheProgram) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    // The timer is set before run() and fires once its event loop is running, when the first
    // window is already open.
    QTimer::singleShot(0, &app, [&app] {
        ASSERT_EQ(app.windows.size(), 1u);
        app.windows.front()->close();
    });
    EXPECT_EQ(app.run({}), 0);
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(env.setting("knobmode"), "0");
    EXPECT_EQ(env.engine.getAudio(), nullptr) << "the engine was shut down";
}

// When a single window is closed, No keeps it open. During exit the answer can no longer hold
// anything back: the question is still asked once, but the windows go and the engine shuts down
// all the same.
TEST(ShellCloseTest, AnsweringNoAtExitDoesNotStopTheEngineShuttingDown) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    env.engine.setModified(app.windows.front()->slot, true);
    env.boxes.answers = {MessageBoxAnswer::No};
    app.exitInstance();
    EXPECT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(env.engine.getAudio(), nullptr);
}

}  // namespace
