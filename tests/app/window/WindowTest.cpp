// The instrument window: sizing around the editor, instrument creation and its errors, the
// engine's size requests, keyboard and wheel forwarding, the toolbar handlers and the stored
// settings, the configuration broadcast to the windows inside, the recent-file menu and icons.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/ChildView.h"
#include "app/window/CommandIds.h"
#include "app/window/HostMessages.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "instrument/vst/VstAbi.h"
#include "platform/ErrorReporter.h"
#include "platform/StatusCodes.h"
#include "resources/StringTable.h"
#include "tests/support/WaitUntil.h"
#include "ui/CCpuMeter.h"
#include "ui/CStandAloneToolBar.h"
#include "ui/RecordFileDialog.h"

#include <QCheckBox>
#include <QComboBox>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

using platform::MessageBoxIcon;
using shelltest::ScopedEnvironment;
using shelltest::ShellEnvironment;

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.fixture.config().editorWidth = 400;
        env.fixture.config().editorHeight = 300;
        // A saved "none": without it a start with no output that answers would add a notice
        // below the editor, and the window would be taller than its toolbar and editor.
        env.saveSetting("protocol", "Direct X");
        env.saveSetting("driver", "none");
        ASSERT_TRUE(app.initInstance({}));
        window = app.windows.front();
    }
    void TearDown() override { app.exitInstance(); }

    // Sends a key event as the window system would and says whether the window kept it.
    bool keyAccepted(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false) {
        QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
        event.setAccepted(false);
        QCoreApplication::sendEvent(window, &event);
        return event.isAccepted();
    }

    ShellEnvironment env;
    CStandaloneApp app{env.engine};
    CMainFrame* window = nullptr;
};

TEST_F(ShellWindowTest, TheWindowFitsTheEditorUnderTheWholeToolbar) {
    window->toolBar()->setFixedHeight(28);
    const int bar = window->toolBar()->sizeHint().width();
    ASSERT_GT(bar, 640) << "the toolbar is wider than the narrow editors below";
    struct Case {
        QSize editor;
        QSize client;
        QPoint view;  // where the editor sits in the client area
    };
    const Case cases[] = {
        {{bar + 100, 300}, {bar + 100, 328}, {0, 28}},       // wider than the toolbar: the editor decides
        {{636, 108}, {bar, 136}, {(bar - 636) / 2, 28}},     // Nekobi: centred under the whole toolbar
        {{600, 400}, {bar, 428}, {(bar - 600) / 2, 28}},     // amsynth
        {{400, 30}, {bar, 28 + 80}, {(bar - 400) / 2, 28}},  // a sliver keeps some room below it
        {{0, 0}, {bar, 28 + 80}, {bar / 2, 28}},             // no size yet: still a window to see
    };
    QToolButton* overflow = window->toolBar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(overflow, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_pair(c.editor.width(), c.editor.height())));
        window->resizeToEditor(c.editor.width(), c.editor.height());
        shelltest::processEvents();
        EXPECT_EQ(window->clientArea()->size(), c.client);
        EXPECT_EQ(window->view()->geometry(), QRect(c.view, c.editor));
        EXPECT_EQ(window->toolBar()->geometry(), QRect(0, 0, c.client.width(), 28));
        EXPECT_EQ(QSize(window->editorWidth, window->editorHeight), c.editor);
        // Every control is on the toolbar itself; nothing waits behind the overflow arrow.
        EXPECT_FALSE(overflow->isVisible());
        CStandAloneToolBar* tools = window->toolBar();
        for (QWidget* control : {static_cast<QWidget*>(tools->outputList()), static_cast<QWidget*>(tools->cpuMeter()),
                                 static_cast<QWidget*>(tools->panicButton())}) {
            const std::string id = control->objectName().toStdString();
            EXPECT_TRUE(control->isVisible()) << id;
            EXPECT_LE(control->geometry().right(), window->toolBar()->width()) << id;
        }
        // Only the editor sizes the window: the user cannot.
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_EQ(window->size().width(), c.client.width());
        EXPECT_EQ(window->size().height(), c.client.height() + window->menuBar()->sizeHint().height() +
                                               window->statusBar()->sizeHint().height());
    }
}

TEST_F(ShellWindowTest, TheEditorReportsItsSizeWhileItOpens) {
    EXPECT_EQ(window->editorWidth, 400);
    EXPECT_EQ(window->editorHeight, 300);
    EXPECT_EQ(window->view()->size(), QSize(400, 300));
    const auto opened = shelltest::dispatcherCalls(env.fixture, 14 /* effEditOpen */);
    ASSERT_FALSE(opened.empty());
}

TEST_F(ShellWindowTest, SizeRequestsGoToTheSlotsWindowAndOnlyThere) {
    const int slot = window->slot;
    CStandaloneApp::onInstrumentNotify(slot, 15, 500, 200, &app);
    EXPECT_EQ(window->view()->size(), QSize(500, 200));
    CStandaloneApp::onInstrumentNotify(slot, 0, 7, 1, &app);  // an automated parameter
    EXPECT_EQ(window->view()->size(), QSize(500, 200));

    // A request made from a plug-in's own thread is carried out on the UI thread.
    std::thread pluginThread([&] { CStandaloneApp::onInstrumentNotify(slot, 15, 320, 240, &app); });
    pluginThread.join();
    EXPECT_EQ(window->view()->size(), QSize(500, 200));
    shelltest::processEvents();
    EXPECT_EQ(window->view()->size(), QSize(320, 240));

    // A request that arrives after its window closed changes nothing.
    app.onFileNew();
    ASSERT_EQ(app.windows.size(), 2u);
    CMainFrame* other = app.windows.back();
    const QSize otherSize = other->size();
    std::thread late([&] { CStandaloneApp::onInstrumentNotify(slot, 15, 640, 480, &app); });
    late.join();
    window->onCloseWindow();
    shelltest::processEvents();
    EXPECT_EQ(app.findWindowBySlot(slot), nullptr);
    EXPECT_EQ(other->size(), otherSize);
    EXPECT_EQ(app.windows.size(), 1u);
}

// The fixture's editor rectangle, which the host reads with effEditGetRect.
ERect* editorRectOf(const instrumenttest::Fixture& fixture, std::int32_t effectId) {
    AEffect* effect = fixture.effect(effectId);
    ERect* rect = nullptr;
    if (effect != nullptr) effect->dispatcher(effect, vst::effEditGetRect, 0, 0, &rect, 0.0f);
    return rect;
}

TEST(ShellEditorSizeTest, AnEditorWithoutASizeGetsAWindowThatFollowsTheSizeItGivesLater) {
    ShellEnvironment env;
    env.fixture.config().editorWidth = 0;
    env.fixture.config().editorHeight = 0;
    CStandaloneApp app{env.engine};
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* told = app.windows.front();
    CMainFrame* asked = app.newInstrumentWindow("Tarvessa");
    ASSERT_NE(asked, nullptr);
    for (CMainFrame* window : {told, asked}) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->view()->size(), QSize(0, 0));
        EXPECT_GE(window->clientArea()->height(), window->view()->y() + 80) << "room to see the window by";
        EXPECT_GE(window->clientArea()->width(), window->toolBar()->sizeHint().width());
    }

    // Effects are numbered for the life of the process: these two are the last.
    const std::int32_t toldEffect = env.fixture.effectCount() - 2;
    // One plug-in tells the host its size when it knows it ...
    env.fixture.callHost(toldEffect, vst::audioMasterSizeWindow, 500, 260);
    shelltest::processEvents();
    EXPECT_EQ(told->view()->size(), QSize(500, 260));

    // ... the other only answers effEditGetRect with it from then on: the window asks again.
    ERect* rect = editorRectOf(env.fixture, toldEffect + 1);
    ASSERT_NE(rect, nullptr);
    rect->right = 900;
    rect->bottom = 240;
    EXPECT_TRUE(testsupport::waitUntil(std::chrono::seconds(20), [&] {
        shelltest::processEvents();
        return asked->view()->size() == QSize(900, 240);
    }));
    EXPECT_EQ(asked->clientArea()->size(), QSize(900, asked->view()->y() + 240));
    app.exitInstance();
}

TEST(ShellStuckInstrumentTest, AnInstrumentThatHoldsTheAudioThreadIsNamedInEveryWindow) {
    ShellEnvironment env;
    testsupport::TempDirectory scratch;
    const std::string trigger = scratch.file("hang-now");
    const ScopedEnvironment hangWhen{"TARVESSA_FIXTURE_TRIGGER", trigger};
    env.catalogue.add("TarvessaHangsInProcess", instrumenttest::kPluginDir);
    CStandaloneApp app{env.engine};
    // Inside the program: only there can a plug-in hold the audio thread.
    CommandLineInfo inProcess;
    inProcess.isolation = IsolationChoice::InProcess;
    ASSERT_TRUE(app.initInstance(inProcess));
    CMainFrame* other = app.windows.front();
    CMainFrame* hanging = app.newInstrumentWindow("TarvessaHangsInProcess");
    ASSERT_NE(hanging, nullptr);

    // The audio thread: it renders block after block until the plug-in keeps it. It is never
    // joined (it does not come back), so what it uses lives as long as the process.
    auto* blocks = new std::atomic<long>(0);
    std::thread([engine = &env.engine, blocks] {
        static float left[256];
        static float right[256];
        float* outputs[2] = {left, right};
        for (;;) {
            engine->render(nullptr, 0, outputs, 2, 256);
            blocks->fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }).detach();
    // Rendering normally for a while says nothing.
    ASSERT_TRUE(testsupport::waitUntil(std::chrono::seconds(20), [&] {
        shelltest::processEvents();
        return blocks->load() > 300;
    }));
    for (CMainFrame* window : {other, hanging}) EXPECT_TRUE(window->stuckNotice()->text().isEmpty());

    std::ofstream(trigger).put('1');
    const auto hangBegan = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::waitUntil(std::chrono::seconds(20), [&] {
        shelltest::processEvents();
        // Every window looks for itself.
        return other->stuckNotice()->text().contains(QStringLiteral("TarvessaHangsInProcess")) &&
               hanging->stuckNotice()->text().contains(QStringLiteral("TarvessaHangsInProcess"));
    })) << other->stuckNotice()->text().toStdString();
    const auto named = std::chrono::steady_clock::now() - hangBegan;
    std::cout << "named after " << std::chrono::duration_cast<std::chrono::milliseconds>(named).count() << " ms\n";
    EXPECT_LT(named, std::chrono::seconds(2));
    for (CMainFrame* window : {other, hanging}) {
        EXPECT_TRUE(window->stuckNotice()->isVisible());
        EXPECT_EQ(window->stuckNotice()->text(),
                  QStringLiteral("No sound: the instrument \"TarvessaHangsInProcess\" holds the audio thread "
                                 "(in processReplacing) and does not return."));
    }
    // Closed, the instrument is given up; the windows still say who keeps the sound away.
    hanging->onCloseWindow();
    EXPECT_TRUE(testsupport::waitUntil(std::chrono::seconds(20), [&] {
        shelltest::processEvents();
        return other->stuckNotice()->text().contains(QStringLiteral("was given up"));
    })) << other->stuckNotice()->text().toStdString();
    app.exitInstance();
}

TEST(ShellRecordDialogTest, ATakeIsSuggestedADatedNameWhereItBelongs) {
    testsupport::TempDirectory home;
    const ScopedEnvironment homeVariable{"HOME", home.path()};
    const ScopedEnvironment config{"XDG_CONFIG_HOME", home.path() + "/config"};
    std::filesystem::create_directories(home.path() + "/config");
    std::filesystem::create_directories(home.path() + "/Tunes");
    std::filesystem::create_directories(home.path() + "/songs");
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 2));
    const QString home_ = QString::fromStdString(home.path());
    auto musicFolder = [&](const std::string& folder) {
        std::ofstream(home.path() + "/config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/" << folder << "\"\n";
    };
    struct Case {
        const char* musicDir;
        std::string document;
        const char* instrument;
        QString expected;
    };
    const Case cases[] = {
        {"Tunes", "", "Nekobi-vst", home_ + "/Tunes/Nekobi-vst 2026-03-07 09-05-02.wav"},
        {"Tunes", home.path() + "/songs/live.tavdoc", "Tarvessa", home_ + "/songs/Tarvessa 2026-03-07 09-05-02.wav"},
        {"Tunes", "", "", home_ + "/Tunes/Recording 2026-03-07 09-05-02.wav"},
        // A music folder that is not there, or a document folder that went: the home folder.
        {"Gone", "", "Tarvessa", home_ + "/Tarvessa 2026-03-07 09-05-02.wav"},
        {"Gone", home.path() + "/removed/live.tavdoc", "Tarvessa", home_ + "/Tarvessa 2026-03-07 09-05-02.wav"},
    };
    for (const Case& c : cases) {
        musicFolder(c.musicDir);
        EXPECT_EQ(suggestedRecordingPath(c.document, c.instrument, when), c.expected) << c.musicDir << c.document;
    }

    // The dialog is titled after the command and starts at the suggestion.
    musicFolder("Tunes");
    const QString suggestion = suggestedRecordingPath({}, "Tarvessa", when);
    QString title;
    QString shownFile;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        title = dialog->windowTitle();
        shownFile = dialog->selectedFiles().value(0);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto chosen = runRecordFileDialog(suggestion);
    EXPECT_EQ(title, QStringLiteral("Record"));
    EXPECT_EQ(shownFile, suggestion);
    EXPECT_EQ(chosen, std::optional<std::string>(suggestion.toStdString()));
}

TEST_F(ShellWindowTest, RecordSuggestsATakeNamedAfterTheWindowsInstrument) {
    QString suggested;
    const ScopedRecordFileDialog answer([&](const QString& suggestion) {
        suggested = suggestion;
        return std::optional<std::string>();
    });
    window->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kFileRecord))->trigger();
    EXPECT_TRUE(QFileInfo(suggested).fileName().startsWith(QStringLiteral("Tarvessa "))) << suggested.toStdString();
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".wav")));
}

TEST_F(ShellWindowTest, WindowsAreFoundByTheirSlot) {
    app.onFileNew();
    ASSERT_EQ(app.windows.size(), 2u);
    EXPECT_EQ(app.findWindowBySlot(app.windows[0]->slot), app.windows[0]);
    EXPECT_EQ(app.findWindowBySlot(app.windows[1]->slot), app.windows[1]);
    EXPECT_EQ(app.findWindowBySlot(-1), nullptr);
    EXPECT_EQ(app.findWindowBySlot(99), nullptr);
    CMainFrame* first = app.windows[0];
    app.removeWindow(first);
    EXPECT_EQ(app.windows.size(), 1u);
    app.removeWindow(first);  // not listed any more: nothing happens
    EXPECT_EQ(app.windows.size(), 1u);
    app.windows.insert(app.windows.begin(), first);
}

struct KeyCase {
    const char* name;
    QEvent::Type type;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int opcode;
    int index;
    int value;
    float opt;
};

TEST_F(ShellWindowTest, KeysReachTheEditorAsTheTableSays) {
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const std::vector<KeyCase> cases{
        {"A down", QEvent::KeyPress, Qt::Key_A, none, 59, 97, 0, 0.0f},
        {"A up", QEvent::KeyRelease, Qt::Key_A, none, 60, 65, 0, 0.0f},
        {"F5 down", QEvent::KeyPress, Qt::Key_F5, none, 59, 0, 44, 0.0f},
        {"Page Down", QEvent::KeyPress, Qt::Key_PageDown, none, 59, 0, 8, 0.0f},
        {"Page Up", QEvent::KeyPress, Qt::Key_PageUp, none, 59, 65, 0, 0.0f},
        {"Shift+Control+A", QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, 59, 97, 0, 9.0f},
        {"Control+A", QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 59, 97, 0, 8.0f},
        {"Shift+A", QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, 59, 97, 0, 1.0f},
        {"Control+Alt+A", QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, 59, 97, 0, 10.0f},
        {"Shift+F5 up: no modifiers", QEvent::KeyRelease, Qt::Key_F5, Qt::ShiftModifier, 60, 0, 44, 0.0f},
        {"pad 3", QEvent::KeyPress, Qt::Key_3, Qt::KeypadModifier, 59, 0, 27, 0.0f},
        {"main 3", QEvent::KeyPress, Qt::Key_3, none, 59, 51 + 32, 0, 0.0f},
        {"pad divide", QEvent::KeyPress, Qt::Key_Slash, Qt::KeypadModifier, 59, 0, 39, 0.0f},
        {"Tab", QEvent::KeyPress, Qt::Key_Tab, none, 59, 0, 2, 0.0f},
        {"Escape up", QEvent::KeyRelease, Qt::Key_Escape, none, 60, 0, 6, 0.0f},
    };
    for (const KeyCase& c : cases) {
        env.fixture.reset();
        const bool kept = keyAccepted(c.type, c.qtKey, c.modifiers);
        const auto calls = shelltest::dispatcherCalls(env.fixture, c.opcode);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].index, c.index) << c.name;
        EXPECT_EQ(calls[0].value, c.value) << c.name;
        EXPECT_EQ(calls[0].opt, c.opt) << c.name;
        // The fixture's editor does not take keys (it answers 0): the window's default
        // processing runs too, and that leaves the event to others.
        EXPECT_FALSE(kept) << c.name;
    }
}

TEST_F(ShellWindowTest, RepeatedKeyReleasesAndKeysOfWindowsWithoutInstrumentReachNoEditor) {
    env.fixture.reset();
    keyAccepted(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, true);
    EXPECT_TRUE(shelltest::dispatcherCalls(env.fixture, 60).empty());

    // The hidden main window has no instrument: its keys go nowhere, not even to default processing.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    press.setAccepted(false);
    QCoreApplication::sendEvent(app.mainWindow(), &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_TRUE(shelltest::dispatcherCalls(env.fixture, 59).empty());
    EXPECT_FALSE(app.mainWindow()->onKeyDown(65, 0));
}

TEST_F(ShellWindowTest, TheWheelTurnsTheEditorByNotches) {
    env.fixture.reset();
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    up.setAccepted(false);
    QCoreApplication::sendEvent(window, &up);
    EXPECT_TRUE(up.isAccepted());
    EXPECT_TRUE(window->onMouseWheel(-60));
    const auto calls = shelltest::dispatcherCalls(env.fixture, 50 /* effVendorSpecific */);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].index, vst::kWheelVendorIndex);
    EXPECT_EQ(calls[0].value, vst::kWheelVendorValue);
    EXPECT_EQ(calls[0].opt, 1.0f);
    EXPECT_EQ(calls[1].opt, -0.5f);

    EXPECT_FALSE(app.mainWindow()->onMouseWheel(120)) << "no instrument: not handled";
    EXPECT_EQ(shelltest::dispatcherCalls(env.fixture, 50).size(), 2u);
}

TEST_F(ShellWindowTest, ToolbarChangesReachTheEngineAndTheWindowsCopies) {
    CStandAloneToolBar* bar = window->toolBar();
    const int slot = window->slot;
    env.engine.setModified(slot, false);

    bar->setMidiPort(1);
    window->onMidiInSelected();
    EXPECT_EQ(window->midiInName, "Keys B");
    bar->setMidiChannel(5);
    window->onChannelSelected();
    EXPECT_EQ(window->midiChannel, 5);
    EXPECT_TRUE(env.engine.isModified(slot));

    bar->rangeCheck()->setChecked(true);
    window->onRangeClicked();
    EXPECT_EQ(window->keyRangeEnabled, -1);
    // Moving the high key below the low key drags the low key down with it.
    bar->setLowKey(60);
    EXPECT_EQ(window->lowKey, 60);
    bar->setHighKey(40);
    EXPECT_EQ(window->highKey, 40);
    EXPECT_EQ(window->lowKey, 40);
    EXPECT_EQ(bar->getLowKey(), 40);
    // And moving the low key above the high key drags the high key up.
    bar->setLowKey(90);
    EXPECT_EQ(window->lowKey, 90);
    EXPECT_EQ(window->highKey, 90);
    EXPECT_EQ(bar->getHighKey(), 90);

    bar->setOctaveShift(-2);
    EXPECT_EQ(window->octaveShift, -2);
}

TEST_F(ShellWindowTest, StoredSettingsApplyByNameAndUnknownNamesSelectNothing) {
    env.driver.state->outputs = 4;
    ASSERT_EQ(env.engine.setProtocol(Audio::kAsioProtocol), 0);
    if (const auto testDriver = driverIndexByName(env.engine, shelltest::kAsioTestDriverName)) {
        ASSERT_EQ(env.engine.setDriver(*testDriver), 0);
    }
    ASSERT_EQ(env.engine.getOutputCount(), 4);
    // A window made now lists the driver's outputs in its toolbar.
    window->onCloseWindow();
    shelltest::processEvents();
    app.onFileNew();
    ASSERT_EQ(app.windows.size(), 1u);
    window = app.windows.front();
    EXPECT_EQ(window->findOutput(env.engine.getOutputName(2)), 2);
    EXPECT_EQ(window->findMidiInPort("Keys B"), 1);
    EXPECT_EQ(window->findMidiInPort("keys b"), -1) << "names compare case-sensitively";
    EXPECT_EQ(window->findMidiInPort("none"), -1);
    EXPECT_EQ(window->findOutput(""), -1);
    EXPECT_EQ(window->findInput("nothing"), -1);

    window->midiInName = "Keys B";
    window->midiChannel = 3;
    window->octaveShift = 1;
    window->keyRangeEnabled = 1;
    window->lowKey = 36;
    window->highKey = 72;
    window->outputName = env.engine.getOutputName(2);
    window->applySettings();
    CStandAloneToolBar* bar = window->toolBar();
    EXPECT_EQ(bar->getMidiPort(), 1);
    EXPECT_EQ(bar->getMidiChannel(), 3);
    EXPECT_EQ(bar->getOctaveShift(), 1);
    EXPECT_TRUE(bar->isKeyRangeEnabled());
    EXPECT_EQ(bar->getLowKey(), 36);
    EXPECT_EQ(bar->getHighKey(), 72);
    EXPECT_EQ(window->lowKey, 36);
    EXPECT_EQ(window->highKey, 72);
    EXPECT_EQ(bar->getOutputPair(), 1);

    // A port called "none" (stored after "All") is not there: the toolbar keeps "All".
    bar->setMidiPort(-1);
    window->midiInName = "none";
    window->outputName = "";
    window->applySettings();
    EXPECT_EQ(bar->getMidiPort(), -1);
    EXPECT_EQ(bar->getOutputPair(), 1);

    // Settings this machine's lists lack (a document made elsewhere) leave the list without a
    // selection rather than showing an entry the instrument does not use.
    struct Unlisted {
        const char* what;
        std::string port;
        int channel;
        std::string output;
        int portEntry;
        int channelEntry;
        int outputEntry;
    };
    const std::string listedOutput = env.engine.getOutputName(2);
    const Unlisted cases[] = {
        {"all listed", "Keys B", 3, listedOutput, 2, 3, 1},
        {"a port not here", "Keys C", 3, listedOutput, -1, 3, 1},
        {"channel 17", "Keys B", 17, listedOutput, 2, -1, 1},
        {"a negative channel", "Keys B", -4, listedOutput, 2, -1, 1},
        {"an output not here", "Keys B", 3, "Elsewhere 1", 2, 3, -1},
        {"All, no output stored", "none", 0, "", 0, 0, 0},
    };
    for (const Unlisted& c : cases) {
        bar->setMidiPort(-1);
        bar->setMidiChannel(0);
        bar->setOutputPair(0);
        window->midiInName = c.port;
        window->midiChannel = c.channel;
        window->outputName = c.output;
        window->applySettings();
        EXPECT_EQ(bar->midiInList()->currentIndex(), c.portEntry) << c.what;
        EXPECT_EQ(bar->channelList()->currentIndex(), c.channelEntry) << c.what;
        EXPECT_EQ(bar->outputList()->currentIndex(), c.outputEntry) << c.what;
    }
}

TEST_F(ShellWindowTest, PanicWorksWithoutAnInstrumentAndHandlersDoNothingThen) {
    window->onCloseWindow();
    shelltest::processEvents();
    app.onFileNew();
    CMainFrame* fresh = app.windows.front();
    fresh->slot = -1;  // as a window whose instrument failed
    fresh->toolBar()->setMidiChannel(4);
    fresh->onChannelSelected();
    EXPECT_EQ(fresh->midiChannel, 0);
    fresh->onPanic();
    fresh->applySettings();
}

TEST_F(ShellWindowTest, InstrumentErrorsNameTheirCause) {
    struct Case {
        std::string instrument;
        bool mainReturnsNull;
        std::int32_t damage;
        int message;
    };
    env.catalogue.add(instrumenttest::kFixtureNoEntryName, instrumenttest::kPluginDir);
    env.catalogue.add(instrumenttest::kFixtureName, instrumenttest::kPluginDir);
    // Inside the program, where the fixture's damage is this process's to choose.
    env.engine.setInstanceIsolation(false);
    for (const Case& c :
         {Case{instrumenttest::kFixtureNoEntryName, false, FixtureIntact, strings::InstrumentNotFound},
          Case{instrumenttest::kFixtureName, true, FixtureIntact, strings::InstrumentUnusable},
          Case{instrumenttest::kFixtureName, false, FixtureMillionOutputs, strings::InstrumentUnusable}}) {
        env.boxes.shown.clear();
        env.fixture.config().mainReturnsNull = c.mainReturnsNull ? 1 : 0;
        env.fixture.config().damage = c.damage;
        EXPECT_EQ(app.newInstrumentWindow(c.instrument), nullptr) << c.instrument;
        ASSERT_FALSE(env.boxes.shown.empty()) << c.instrument;
        EXPECT_EQ(env.boxes.shown.back().text, strings::load(c.message).toStdString()) << c.instrument;
        EXPECT_EQ(env.boxes.shown.back().icon, MessageBoxIcon::Error);
        EXPECT_EQ(app.windows.size(), 1u) << "the failed window is discarded";
    }
    env.fixture.config().damage = FixtureIntact;
}

TEST_F(ShellWindowTest, WhatTheLowerLayersReportIsShownInItsOwnBox) {
    // A library that does not load: the loader's box first, then the window's own. Inside the
    // program: the loader of an instrument in a process of its own reports there.
    env.engine.setInstanceIsolation(false);
    env.catalogue.add("Missing", instrumenttest::kPluginDir);
    env.boxes.shown.clear();
    EXPECT_EQ(app.newInstrumentWindow("Missing"), nullptr);
    ASSERT_EQ(env.boxes.shown.size(), 2u);
    EXPECT_EQ(env.boxes.shown[0].text, "Could not load dll");
    EXPECT_NE(env.boxes.shown[0].caption.find("Missing.so"), std::string::npos) << env.boxes.shown[0].caption;
    EXPECT_EQ(env.boxes.shown[0].buttons, platform::MessageBoxButtons::Ok);
    EXPECT_EQ(env.boxes.shown[0].icon, MessageBoxIcon::None);
    EXPECT_EQ(env.boxes.shown[1].text, strings::load(strings::InstrumentNotFound).toStdString());

    // A driver that cannot tell its rate.
    env.driver.state->getSampleRateError = platform::ASE_HWMalfunction;
    env.boxes.shown.clear();
    ASSERT_EQ(env.engine.setProtocol(Audio::kAsioProtocol), 0);
    const int driver =
        driverIndexByName(env.engine, shelltest::kAsioTestDriverName).value_or(env.engine.getDriverCount());
    // The driver is loaded and said; its streams then fail on the same error, which is the
    // preferences dialog's to show.
    EXPECT_EQ(env.engine.setDriver(driver), status::kAsioHardwareMalfunction);
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_EQ(env.boxes.shown[0].text, "ASIO cannot get sample rate\n(Error -999)");
    EXPECT_EQ(env.boxes.shown[0].caption, "Tarvessa");  // string 57344, as every box of the program
    EXPECT_EQ(env.boxes.shown[0].icon, MessageBoxIcon::Error);

    // The JACK driver's control panel without a control program, and an audio thread that did
    // not come back: the driver layer only reports them.
    struct Case {
        platform::ErrorReport report;
        const char* textStart;
        const char* caption;
        MessageBoxIcon icon;
    };
    const Case cases[] = {
        {{platform::Problem::JackControlProgramMissing, 0, {}},
         "No control program for the JACK server is installed (QjackCtl, package qjackctl).",
         "JACK",
         MessageBoxIcon::Information},
        {{platform::Problem::AudioThreadStuck, 0, "JACK"},
         "The audio thread of the JACK driver did not return",
         "Tarvessa",
         MessageBoxIcon::Warning},
        {{platform::Problem::InstrumentOutputNotFinite, 1, "Nekobi-vst"},
         "The instrument Nekobi-vst produced samples that are not numbers (NaN or infinity).",
         "Tarvessa",
         MessageBoxIcon::Warning},
    };
    for (const Case& c : cases) {
        env.boxes.shown.clear();
        platform::reportError(c.report);
        ASSERT_EQ(env.boxes.shown.size(), 1u) << c.caption;
        EXPECT_EQ(env.boxes.shown[0].text.rfind(c.textStart, 0), 0u) << env.boxes.shown[0].text;
        EXPECT_EQ(env.boxes.shown[0].caption, c.caption);
        EXPECT_EQ(env.boxes.shown[0].icon, c.icon);
        EXPECT_EQ(env.boxes.shown[0].buttons, platform::MessageBoxButtons::Ok);
    }

    // A report from another thread (the JACK driver's messenger, whose reset found the switch
    // stuck) opens nothing there: the box is the user-interface thread's, after the report.
    env.boxes.shown.clear();
    std::thread messenger([] { platform::reportError({platform::Problem::AudioThreadStuck, 0, "JACK"}); });
    messenger.join();
    EXPECT_TRUE(env.boxes.shown.empty());
    shelltest::processEvents();
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_EQ(env.boxes.shown[0].text.rfind("The audio thread of the JACK driver did not return", 0), 0u);
}

TEST_F(ShellWindowTest, ConfigChangeReachesEveryWindowInside) {
    struct Counter : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == hostMessageEventType(kConfigChangeMessage)) ++seen;
            return false;
        }
    } counter;
    window->view()->installEventFilter(&counter);
    window->toolBar()->installEventFilter(&counter);
    window->broadcastConfigChange();
    EXPECT_EQ(counter.seen, 2);
}

TEST_F(ShellWindowTest, RecentFilesFillTheFileMenu) {
    ASSERT_NE(window->findChild<QAction*>(QStringLiteral("recentFilePlaceholder")), nullptr);
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("recentFilePlaceholder"))->isEnabled());
    auto recentAction = [this](int i) {
        return window->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kRecentFileFirst + i));
    };
    EXPECT_EQ(recentAction(0), nullptr);

    app.addRecentFile("/music/bank.tarvbank");
    app.addRecentFile("/music/a & b.tavdoc");
    shelltest::processEvents();
    ASSERT_NE(recentAction(0), nullptr);
    EXPECT_EQ(recentAction(0)->text(), "&1 /music/a && b.tavdoc");
    EXPECT_EQ(recentAction(1)->text(), "&2 /music/bank.tarvbank");
    EXPECT_EQ(env.profile()->readText("Recent File List", "File1"), "/music/a & b.tavdoc");

    // An entry that is not a document, or one that cannot be opened, leaves the list.
    env.boxes.shown.clear();
    app.onFileMru(commands::kRecentFileFirst + 1);
    EXPECT_TRUE(env.boxes.shown.empty());
    ASSERT_EQ(app.recentFiles().size(), 1);
    app.onFileMru(commands::kRecentFileFirst);
    EXPECT_FALSE(env.boxes.shown.empty()) << "the document code says why";
    EXPECT_EQ(app.recentFiles().size(), 0);
    EXPECT_EQ(env.profile()->readText("Recent File List", "File1"), std::nullopt);
    app.onFileMru(commands::kRecentFileFirst + 7);  // no such entry: nothing happens
    EXPECT_EQ(app.windows.size(), 1u);
}

TEST_F(ShellWindowTest, AnInstrumentsIconFileBecomesItsWindowsIcon) {
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (const char* format : {"ICO", "PNG"}) {
        testsupport::TempDirectory dir;
        env.catalogue.add("Painted", dir.path());
        ASSERT_TRUE(picture.save(
            QString::fromStdString(dir.file(std::string("Painted.") + (format[0] == 'I' ? "ico" : "png"))), format));
        CMainFrame other(app, CMainFrame::Kind::InstrumentWindow);
        app.setInstrumentIcon(other, "Painted");
        ASSERT_FALSE(other.windowIcon().isNull()) << format;
        EXPECT_EQ(other.windowIcon().pixmap(64, 64).toImage().pixelColor(32, 32), QColor(Qt::red)) << format;
    }
    CMainFrame plain(app, CMainFrame::Kind::InstrumentWindow);
    const qint64 programIcon = plain.windowIcon().cacheKey();
    app.setInstrumentIcon(plain, "../Painted");
    app.setInstrumentIcon(plain, "Tarvessa");  // no icon file beside it
    EXPECT_EQ(plain.windowIcon().cacheKey(), programIcon);
}

}  // namespace

namespace {

// Runs `command` from the window's menu and returns the class of the modal dialog it opened
// (closed again at once), or "" when none opened.
std::string dialogOpenedBy(CMainFrame& window, int command) {
    std::string opened;
    QTimer::singleShot(0, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->metaObject()->className();
            modal->close();
        }
    });
    QAction* action = window.findChild<QAction*>(QStringLiteral("command%1").arg(command));
    if (action == nullptr) return "no such command";
    action->trigger();
    return opened;
}

TEST_F(ShellWindowTest, PreferencesAndAboutOpenTheirDialogs) {
    EXPECT_EQ(dialogOpenedBy(*window, commands::kPreferences), "CPrefsDialog");
    EXPECT_EQ(dialogOpenedBy(*window, commands::kAbout), "CAboutDlg");
    EXPECT_EQ(window->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kPreferences))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_FALSE(window->windowIcon().isNull()) << "the program's icon";
}

TEST_F(ShellWindowTest, TheMenuCarriesItsCommandsAndShortcuts) {
    struct Entry {
        int id;
        const char* text;
        QKeySequence key;
    };
    const std::vector<Entry> entries{
        {commands::kFileNew, "&New\tCtrl+N", QKeySequence(Qt::CTRL | Qt::Key_N)},
        {commands::kFileOpen, "&Open...\tCtrl+O", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {commands::kFileSave, "&Save\tCtrl+S", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {commands::kFileSaveAs, "Save &As...", QKeySequence()},
        {commands::kPreferences, "&Preferences\tCtrl+P", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {commands::kCloseWindow, "E&xit", QKeySequence()},
        {commands::kAbout, "&About Tarvessa...", QKeySequence()},
    };
    for (const Entry& entry : entries) {
        const QAction* action = window->findChild<QAction*>(QStringLiteral("command%1").arg(entry.id));
        ASSERT_NE(action, nullptr) << entry.id;
        EXPECT_EQ(action->text().toStdString(), entry.text);
        EXPECT_EQ(action->shortcut(), entry.key) << entry.id;
    }
    // Ctrl+N from the window opens a second window.
    window->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kFileNew))->trigger();
    EXPECT_EQ(app.windows.size(), 2u);
    // Exit closes this window only.
    app.windows.back()->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kCloseWindow))->trigger();
    EXPECT_EQ(app.windows.size(), 1u);
    EXPECT_FALSE(app.quitRequested());
}

}  // namespace
