// Real windows under Xvfb: the bundled Tarvessa's editor in a window that fits it, a second
// window with Nekobi's editor, screenshots of both kept in the build's artifacts folder, a key
// pressed in the window that plays a note, the configuration message reaching the editor's own
// X11 windows, and the program itself started, shown and ended by a signal.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/ChildView.h"
#include "app/window/ConfigChangeBroadcast.h"
#include "app/window/MainFrame.h"
#include "app/window/RecordControl.h"
#include "app/window/StandaloneApp.h"
#include "audio/Audio.h"
#include "instrument/vst/VstAbi.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/XvfbServer.h"
#include "ui/CCpuMeter.h"
#include "ui/CStandAloneToolBar.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

// Xlib's macros (None, Bool, Status ...) clash with other headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using shelltest::Installed;
using shelltest::ShellEnvironment;

const std::string kArtifacts = TARVESSA_ARTIFACTS_DIR;
const std::string kNekobi = "/usr/lib/vst/Nekobi-vst.so";

// Runs the event loop for a while: the engine's ticks idle the editors, which draw.
void runEventsFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class XConnection {
public:
    XConnection() : display_(XOpenDisplay(nullptr)) {}
    ~XConnection() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display_; }

    std::vector<Window> children(Window window) const {
        Window root = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &root, &parent, &list, &count) == 0) return {};
        std::vector<Window> result(list, list + count);
        if (list != nullptr) XFree(list);
        return result;
    }
    QRect geometry(Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return QRect(attributes.x, attributes.y, attributes.width, attributes.height);
    }
    QPoint onScreen(Window window) const {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y};
    }

private:
    Display* display_;
};

// Saves the screen in the artifacts folder and says whether the rectangle shows a picture.
bool screenshotShowsSomethingNow(const std::string& name, const QRect& area) {
    std::filesystem::create_directories(kArtifacts);
    const std::string whole = kArtifacts + "/" + name + ".png";
    const std::string cropped = kArtifacts + "/" + name + "-editor.png";
    const char* display = std::getenv("DISPLAY");
    if (testsupport::runCommand(
            {"sh", "-c",
             std::string("xwd -root -silent -display ") + display + " | convert xwd:- png:'" + whole + "'"}) != 0)
        return false;
    const std::string geometry = std::to_string(area.width()) + "x" + std::to_string(area.height()) + "+" +
                                 std::to_string(area.x()) + "+" + std::to_string(area.y());
    if (testsupport::runCommand({"convert", whole, "-crop", geometry, "+repage", cropped}) != 0) return false;
    return !testsupport::imageIsBlank(cropped);
}

// The same, giving a busy machine a few seconds to draw (`wait` lets the editors run meanwhile).
bool screenshotShowsSomething(
    const std::string& name, const QRect& area,
    const std::function<void()>& wait = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); }) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (screenshotShowsSomethingNow(name, area)) return true;
        wait();
    }
    return false;
}

class ShellX11Test : public ::testing::Test {
protected:
    ShellEnvironment env{Installed::BundledTarvessa};
    CStandaloneApp app{env.engine};
    XConnection x;
};

TEST_F(ShellX11Test, TheBundledInstrumentsEditorFitsItsWindowAndNekobiOpensBesideIt) {
    ASSERT_TRUE(app.initInstance({}));
    ASSERT_EQ(app.windows.size(), 1u);
    CMainFrame* window = app.windows.front();
    runEventsFor(600);

    ASSERT_GT(window->editorWidth, 100);
    ASSERT_GT(window->editorHeight, 100);
    const int t = window->view()->y();
    EXPECT_GT(t, 0) << "the toolbar lies above the view";
    EXPECT_EQ(window->clientArea()->size(), QSize(window->editorWidth, t + window->editorHeight));
    EXPECT_EQ(window->view()->size(), QSize(window->editorWidth, window->editorHeight));

    // The editor is a real X11 window inside the view, as large as it said.
    const auto editors = x.children(static_cast<Window>(window->view()->winId()));
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(x.geometry(editors[0]).size(), QSize(window->editorWidth, window->editorHeight));
    const QRect tarvessaOnScreen(x.onScreen(editors[0]), x.geometry(editors[0]).size());
    EXPECT_TRUE(screenshotShowsSomething("shell-tarvessa", tarvessaOnScreen, [] { runEventsFor(500); }));

    if (!std::filesystem::exists(kNekobi)) GTEST_SKIP() << kNekobi << " is not installed";
    // Registered the way its installer would: through the program's catalogue option.
    ASSERT_EQ(testsupport::runCommand({TARVESSA_PROGRAM, "--add-instrument", "Nekobi-vst", "/usr/lib/vst"}), 0);
    env.catalogue.rebuild();
    CMainFrame* nekobi = app.newInstrumentWindow("Nekobi-vst");
    ASSERT_NE(nekobi, nullptr);
    nekobi->move(0, tarvessaOnScreen.bottom() + 60);
    runEventsFor(1500);
    EXPECT_EQ(app.windows.size(), 2u);
    EXPECT_EQ(QSize(nekobi->editorWidth, nekobi->editorHeight), QSize(636, 108));
    const auto nekobiEditors = x.children(static_cast<Window>(nekobi->view()->winId()));
    ASSERT_FALSE(nekobiEditors.empty());
    const QRect nekobiOnScreen(x.onScreen(nekobi->view()->winId()), nekobi->view()->size());
    EXPECT_FALSE(nekobiOnScreen.intersects(tarvessaOnScreen));
    EXPECT_TRUE(screenshotShowsSomething("shell-nekobi", nekobiOnScreen, [] { runEventsFor(500); }));
    app.exitInstance();
}

// A first start with no output that answers (no JACK server, no ALSA default output): the
// window shows, below the editor, which menu and which choices give sound; the screenshot is kept.
TEST_F(ShellX11Test, AFirstStartWithNoOutputShowsHowToGetSoundBelowTheEditor) {
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    runEventsFor(600);
    ASSERT_EQ(env.engine.getDriver(), -1);
    const auto* notice = window->findChild<QLabel*>(QStringLiteral("audioNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("File > Preferences"))) << notice->text().toStdString();
    const QPoint below = notice->mapToGlobal(QPoint(0, 0));
    EXPECT_GE(below.y(), window->view()->mapToGlobal(QPoint(0, window->view()->height())).y())
        << "below the editor, not over it";
    EXPECT_TRUE(
        screenshotShowsSomething("shell-first-start-notice", QRect(below, notice->size()), [] { runEventsFor(500); }));
    app.exitInstance();
}

float peakOf(Application& engine, int blocks) {
    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        engine.render(nullptr, 0, outputs, 2, kFrames);
        for (const float sample : left) peak = std::max(peak, std::fabs(sample));
    }
    return peak;
}

void sendKey(Display* display, Window window, KeySym symbol, int type) {
    XEvent event{};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = 0;
    event.xkey.time = CurrentTime;
    event.xkey.x = 10;
    event.xkey.y = 10;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, symbol);
    event.xkey.state = 0;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(display);
}

TEST_F(ShellX11Test, AKeyPressedInTheWindowPlaysANoteThroughTheEditor) {
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    runEventsFor(300);
    EXPECT_LT(peakOf(env.engine, 20), 1e-4f) << "silent before the key";

    // "A" on the computer keyboard is the editor's lowest piano key.
    sendKey(x.get(), static_cast<Window>(window->winId()), XK_a, KeyPress);
    runEventsFor(200);
    EXPECT_GT(peakOf(env.engine, 20), 0.01f) << "the note sounds";
    sendKey(x.get(), static_cast<Window>(window->winId()), XK_a, KeyRelease);
    runEventsFor(100);

    // The editor takes its piano keys (it answers -1): the window does nothing more with them.
    // Keys it leaves get the window's default processing, which passes them on.
    EXPECT_TRUE(shelltest::keyPressKeptBy(*window, Qt::Key_S));
    EXPECT_FALSE(shelltest::keyPressKeptBy(*window, Qt::Key_F7));
    app.exitInstance();
}

// A knob turned in the bundled instrument's editor (the wheel over it) is work the window would
// lose: the plug-in reports the parameter, and closing the window asks first.
TEST_F(ShellX11Test, AKnobTurnedInTheEditorMakesClosingAsk) {
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    runEventsFor(300);
    ASSERT_FALSE(env.engine.isModified(window->slot));
    const auto view = static_cast<Window>(window->view()->winId());
    // The pointer goes over the editor point by point until the wheel meets a knob.
    bool turned = false;
    for (int py = 40; py < 440 && !turned; py += 20) {
        for (int px = 20; px < 740 && !turned; px += 20) {
            XWarpPointer(x.get(), None, view, 0, 0, 0, 0, px, py);
            XSync(x.get(), False);
            window->onMouseWheel(120);
            turned = env.engine.isModified(window->slot);
        }
    }
    ASSERT_TRUE(turned) << "no knob answered the wheel";
    env.boxes.answers = {platform::MessageBoxAnswer::No};
    window->onCloseWindow();
    shelltest::processEvents();
    ASSERT_EQ(env.boxes.shown.size(), 1u);
    EXPECT_EQ(env.boxes.shown[0].text, "This windows has some unsaved changes\nClose it anyway?");
    EXPECT_EQ(app.windows.size(), 1u);
    env.engine.setModified(window->slot, false);
    app.exitInstance();
}

// What Qt warned about since the handler was installed.
QStringList& qtWarnings() {
    static QStringList warnings;
    return warnings;
}

void keepQtWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg) qtWarnings().append(message);
}

TEST_F(ShellX11Test, TheConfigurationMessageReachesTheEditorsOwnWindows) {
    qtWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepQtWarnings);
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    runEventsFor(200);
    // A window of another client inside the view, as an editor's would be.
    const Window foreign =
        XCreateSimpleWindow(x.get(), static_cast<Window>(window->view()->winId()), 0, 0, 10, 10, 0, 0, 0);
    XSync(x.get(), False);

    const int reached = broadcastConfigChangeBelow(*window);
    EXPECT_GE(reached, 3) << "the view, the Tarvessa editor's window and ours";

    const Atom type = XInternAtom(x.get(), kHostMessageAtomName, False);
    bool received = false;
    QElapsedTimer timer;
    timer.start();
    while (!received && timer.elapsed() < 2000) {
        while (XPending(x.get()) > 0) {
            XEvent event{};
            XNextEvent(x.get(), &event);
            if (event.type == ClientMessage && event.xclient.window == foreign && event.xclient.message_type == type) {
                EXPECT_EQ(event.xclient.data.l[0], 1025);
                EXPECT_EQ(event.xclient.data.l[1], 0);
                EXPECT_EQ(event.xclient.data.l[2], 0);
                received = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(received);
    // Qt's own windows get their copy too, and take it without a word.
    runEventsFor(300);
    EXPECT_TRUE(qtWarnings().filter(QStringLiteral("Unhandled client message")).isEmpty())
        << qtWarnings().join('\n').toStdString();
    qInstallMessageHandler(previous);
    XDestroyWindow(x.get(), foreign);
    XSync(x.get(), False);
    app.exitInstance();
}

// Registers a Debian instrument the way its installer would; false when it is not installed.
bool registerDebianInstrument(ShellEnvironment& env, const std::string& name) {
    if (!std::filesystem::exists("/usr/lib/vst/" + name + ".so")) return false;
    if (testsupport::runCommand({TARVESSA_PROGRAM, "--add-instrument", name, "/usr/lib/vst"}) != 0) return false;
    env.catalogue.rebuild();
    return true;
}

TEST_F(ShellX11Test, TheWholeToolbarShowsAboveNarrowEditors) {
    ASSERT_TRUE(app.initInstance({}));
    // Out of the way: windows on a server without a window manager may overlap.
    app.windows.front()->hide();
    int tested = 0;
    int top = 40;
    // Nekobi's editor is 636 pixels wide, amsynth's 600: both narrower than the toolbar.
    for (const std::string name : {"Nekobi-vst", "amsynth_vst"}) {
        if (!registerDebianInstrument(env, name)) continue;
        SCOPED_TRACE(name);
        CMainFrame* window = app.newInstrumentWindow(name);
        ASSERT_NE(window, nullptr);
        window->move(0, top);
        runEventsFor(1500);
        ASSERT_GT(window->editorWidth, 0);
        EXPECT_LT(window->editorWidth, window->toolBar()->sizeHint().width());
        const QToolButton* overflow =
            window->toolBar()->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        EXPECT_FALSE(overflow->isVisible());
        // The last controls, the ones an overflow hides first, are on the screen inside the window.
        const QRect windowOnScreen(window->mapToGlobal(QPoint(0, 0)), window->size());
        CStandAloneToolBar* tools = window->toolBar();
        for (QWidget* control : {static_cast<QWidget*>(tools->outputList()), static_cast<QWidget*>(tools->cpuMeter()),
                                 static_cast<QWidget*>(tools->panicButton())}) {
            const std::string id = control->objectName().toStdString();
            EXPECT_TRUE(control->isVisible()) << id;
            EXPECT_TRUE(windowOnScreen.contains(QRect(control->mapToGlobal(QPoint(0, 0)), control->size()))) << id;
        }
        // The editor lies whole under the toolbar, centred.
        const auto editors = x.children(static_cast<Window>(window->view()->winId()));
        ASSERT_FALSE(editors.empty());
        EXPECT_EQ(window->view()->x(), (window->clientArea()->width() - window->editorWidth) / 2);
        const QRect toolBarOnScreen(window->toolBar()->mapToGlobal(QPoint(0, 0)), window->toolBar()->size());
        EXPECT_TRUE(screenshotShowsSomething("toolbar-" + name, toolBarOnScreen, [] { runEventsFor(500); }));
        top += window->frameGeometry().height() + 40;
        ++tested;
    }
    if (tested == 0) GTEST_SKIP() << "neither Nekobi nor amsynth is installed";
    app.exitInstance();
}

TEST_F(ShellX11Test, KeysTypedAfterAToolbarChoiceReachTheEditorAndEscapeSilences) {
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* window = app.windows.front();
    window->activateWindow();
    runEventsFor(300);
    QComboBox* channels = window->toolBar()->channelList();
    channels->setFocus(Qt::MouseFocusReason);
    channels->setCurrentIndex(2);
    emit channels->activated(2);
    runEventsFor(200);
    EXPECT_LT(peakOf(env.engine, 20), 1e-4f) << "silent before the keys";

    // A S D: the editor's lowest piano keys, typed as the user would after choosing.
    const Window top = static_cast<Window>(window->winId());
    for (const KeySym key : {XK_a, XK_s, XK_d}) sendKey(x.get(), top, key, KeyPress);
    runEventsFor(200);
    EXPECT_GT(peakOf(env.engine, 20), 0.01f) << "the notes sound";
    EXPECT_EQ(channels->currentIndex(), 2) << "the list did not take the keys";
    EXPECT_EQ(window->midiChannel, 2);

    // Escape silences the held notes; a release tail may take a moment.
    sendKey(x.get(), top, XK_Escape, KeyPress);
    sendKey(x.get(), top, XK_Escape, KeyRelease);
    runEventsFor(200);
    bool silent = false;
    for (int round = 0; round < 400 && !silent; ++round) silent = peakOf(env.engine, 10) < 1e-4f;
    EXPECT_TRUE(silent);
    for (const KeySym key : {XK_a, XK_s, XK_d}) sendKey(x.get(), top, key, KeyRelease);
    runEventsFor(100);
    app.exitInstance();
}

TEST_F(ShellX11Test, TheRecordingSignIsReadableInTheStatusBar) {
    ASSERT_TRUE(app.initInstance({}));
    ASSERT_EQ(env.engine.setProtocol(Audio::kAsioProtocol), 0);
    for (int i = 0; i < env.engine.getDriverCount(); ++i)
        if (env.engine.getDriverName(i) == shelltest::kAsioTestDriverName) {
            ASSERT_EQ(env.engine.setDriver(i), 0);
        }
    CMainFrame* window = app.windows.front();
    const QLabel* sign = window->findChild<QLabel*>(QStringLiteral("recordingSign"));
    ASSERT_NE(sign, nullptr);
    testsupport::TempDirectory takes;
    std::string error;
    ASSERT_TRUE(app.recordControl().start(takes.file("take.wav"), error)) << error;
    runEventsFor(600);
    ASSERT_TRUE(sign->isVisible());
    EXPECT_EQ(sign->text(), QStringLiteral("Recording 0:00"));
    // Whole, not cut: as wide as its text needs and inside the window.
    EXPECT_GE(sign->width(), sign->sizeHint().width());
    const QRect signOnScreen(sign->mapToGlobal(QPoint(0, 0)), sign->size());
    EXPECT_TRUE(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).contains(signOnScreen));
    EXPECT_GE(sign->fontMetrics().height(), 10) << "text of a readable size";
    EXPECT_TRUE(screenshotShowsSomething("recording-sign", signOnScreen, [] { runEventsFor(300); }));
    app.recordControl().stop();
    app.exitInstance();
}

TEST(ShellX11EditorSizeTest, AnEditorOfNoSizeGetsAVisibleWindowThatGrowsWithItsSize) {
    ShellEnvironment env{Installed::BundledTarvessa};
    // Under a name of its own: the program keeps the bundled "Tarvessa" loaded between cases.
    env.catalogue.add(instrumenttest::kFixtureName, instrumenttest::kPluginDir);
    env.fixture.config().editorWidth = 0;
    env.fixture.config().editorHeight = 0;
    CStandaloneApp app{env.engine};
    XConnection x;
    // Inside the program, where the fixture's editor size and its calls are this test's to set.
    CommandLineInfo inProcess;
    inProcess.isolation = IsolationChoice::InProcess;
    ASSERT_TRUE(app.initInstance(inProcess));
    app.windows.front()->hide();
    CMainFrame* window = app.newInstrumentWindow(instrumenttest::kFixtureName);
    ASSERT_NE(window, nullptr);
    window->move(0, 40);
    runEventsFor(500);
    const Window top = static_cast<Window>(window->winId());
    XWindowAttributes shown{};
    ASSERT_NE(XGetWindowAttributes(x.get(), top, &shown), 0);
    EXPECT_EQ(shown.map_state, IsViewable);
    const QSize before(shown.width, shown.height);
    EXPECT_GE(before.height(), window->view()->y() + 80);
    EXPECT_GE(before.width(), window->toolBar()->sizeHint().width());

    env.fixture.callHost(env.fixture.effectCount() - 1, vst::audioMasterSizeWindow, 1000, 500);
    runEventsFor(300);
    XWindowAttributes grown{};
    ASSERT_NE(XGetWindowAttributes(x.get(), top, &grown), 0);
    EXPECT_EQ(grown.width, 1000);
    EXPECT_EQ(grown.height, before.height() - 80 + 500);
    EXPECT_EQ(x.geometry(static_cast<Window>(window->view()->winId())).size(), QSize(1000, 500));
    app.exitInstance();
}

struct ProgramWindow {
    Window topLevel = 0;
    Window editor = 0;
};

// Waits for a top-level window named after the instrument with the editor deep inside it.
ProgramWindow waitForInstrumentWindow(const XConnection& x) {
    ProgramWindow found;
    QElapsedTimer timer;
    timer.start();
    while (found.editor == 0 && timer.elapsed() < 15000) {
        for (const Window top : x.children(DefaultRootWindow(x.get()))) {
            char* name = nullptr;
            if (XFetchName(x.get(), top, &name) == 0 || name == nullptr) continue;
            const bool ours = std::string(name) == "Tarvessa";
            XFree(name);
            if (!ours) continue;
            std::function<void(Window, int)> walk = [&](Window w, int depth) {
                for (const Window child : x.children(w)) {
                    if (depth >= 2 && x.geometry(child).width() > 100) found = {top, child};
                    walk(child, depth + 1);
                }
            };
            walk(top, 0);
        }
        if (found.editor == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found;
}

TEST(ShellProgramTest, TheProgramShowsItsWindowAndEndsCleanlyOnASignal) {
    ShellEnvironment env{Installed::BundledTarvessa};
    testsupport::ChildProcess program({TARVESSA_PROGRAM}, kArtifacts + "/shell-program.log");
    ASSERT_TRUE(program.started());
    XConnection x;
    const ProgramWindow window = waitForInstrumentWindow(x);
    ASSERT_NE(window.editor, 0u) << "no Tarvessa window with an editor appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(
        screenshotShowsSomething("shell-program", QRect(x.onScreen(window.editor), x.geometry(window.editor).size())));

    EXPECT_EQ(program.stop(SIGTERM), 0);
    EXPECT_EQ(env.setting("knobmode"), "0") << "the exit hook saved the settings";
}

TEST(ShellProgramTest, ClosingTheOnlyWindowEndsTheProgram) {
    ShellEnvironment env{Installed::BundledTarvessa};
    testsupport::ChildProcess program({TARVESSA_PROGRAM}, kArtifacts + "/shell-program-close.log");
    ASSERT_TRUE(program.started());
    XConnection x;
    const ProgramWindow window = waitForInstrumentWindow(x);
    ASSERT_NE(window.topLevel, 0u);

    // The close box, as a window manager reports it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window.topLevel;
    close.xclient.message_type = XInternAtom(x.get(), "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.get(), "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.get(), window.topLevel, False, NoEventMask, &close);
    XFlush(x.get());

    EXPECT_EQ(program.wait(std::chrono::milliseconds(10000)), 0);
    EXPECT_EQ(env.setting("knobmode"), "0");
}

}  // namespace
