// The editor in a real X server (Xvfb): inside a plain X11 parent window, as a host shows it.
// Every case uses the program's one X server and leaves it as it found it (windows destroyed).
#include "plugins/tarvessa/editor/EditorLayout.h"
#include "plugins/tarvessa/state/Parameters.h"
#include "tests/support/XvfbServer.h"
#include "tests/tarvessa_plugin/PluginHost.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace tarvessatest {
namespace {

using namespace tarvessa;

// Gives each case its own plug-in, X connection and parent window with the editor open inside. The
// tests speak for the host through dispatch and for the user through X events. The editor acts on
// those events only while it gets idle calls, so a test sends its input and then idles until the
// effect shows.
class TarvessaEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here skips the test's body but not TearDown, which therefore checks
        // what was really set up.
        ASSERT_TRUE(xvfb.running());
        // Null means the display named in the environment, so the server has to be running by now.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1200, 760, 0, 0, 0x404040);
        XMapWindow(display, parent);
        // The plug-in is handed nothing but the window's number, so the server must have created
        // the window before the editor is opened in it.
        XSync(display, False);
        ASSERT_TRUE(host.loaded());
        ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
        idleUntil([this] { return editorWindow() != 0; });
        editor = editorWindow();
        ASSERT_NE(editor, 0u);
    }

    // The editor closes while its parent still exists, then the parent goes, then the connection.
    // A test that destroyed the parent itself sets it to 0 so that it is not destroyed twice.
    void TearDown() override {
        if (host.loaded()) host.dispatch(vst::effEditClose);
        if (display != nullptr) {
            if (parent != 0) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    // The editor is found as the parent's first child window, since the plug-in does not report
    // it. The result is 0 while there is none.
    Window editorWindow() {
        Window root = 0, parentOfParent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window child = 0;
        if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) && count > 0) child = children[0];
        // Xlib allocates the list of children and leaves it to the caller to free.
        if (children != nullptr) XFree(children);
        return child;
    }

    // Gives the editor its idle calls until `done` holds; the deadline only ends a hang, so it
    // is generous for a busy machine.
    bool idleUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Waits until the server has processed everything sent so far, so the idle call that
            // follows can already find the events.
            XSync(display, False);
            host.dispatch(vst::effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last look, in case the condition came true during the final sleep.
        return done();
    }

    // Idles for a fixed time, for cases with no condition to wait for: letting a redraw finish, or
    // showing that input has no effect.
    void idleFor(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            XSync(display, False);
            host.dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // How many of a grid of the editor's pixels differ from its top left corner's colour.
    int differingPixels() {
        // Every fourth pixel both ways makes 190 * 115 = 21850 samples of the editor at its
        // smaller size. An image that cannot be read counts as nothing drawn, so a caller that
        // waits simply tries again.
        XImage* image = XGetImage(display, editor, 0, 0, 760, 460, AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        const unsigned long background = XGetPixel(image, 2, 2);
        int differing = 0;
        for (int y = 0; y < 460; y += 4)
            for (int x = 0; x < 760; x += 4) differing += XGetPixel(image, x, y) != background ? 1 : 0;
        XDestroyImage(image);
        return differing;
    }

    // The plug-in hands out a pointer to its own rectangle, and the copy returned here stays as it
    // was when the editor changes size later. Without a pointer the result is an empty rectangle.
    ERect rect() {
        ERect* rect = nullptr;
        EXPECT_EQ(host.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
        return rect != nullptr ? *rect : ERect{};
    }

    // Takes a position in layout units and multiplies it by the editor's scale to get window
    // pixels. The event goes straight to the editor's window and does not move the real pointer.
    // The time is in milliseconds and matters only for telling a double click from two single
    // ones.
    void sendButton(int type, Point logical, unsigned button = Button1, double scale = 1.0, Time time = 0) {
        XEvent event{};
        event.xbutton.time = time;
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = editor;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.x = static_cast<int>(logical.x * scale);
        event.xbutton.y = static_cast<int>(logical.y * scale);
        event.xbutton.button = button;
        event.xbutton.same_screen = True;
        // The server passes the event on only to clients that asked for this kind on this window,
        // hence the mask that fits the event's type.
        XSendEvent(display, editor, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XFlush(display);
    }

    // Positions are not scaled here, so this fits the smaller size only. The event names no held
    // button, so a drag is recognised by the press sent before it.
    void sendMotion(Point logical) {
        XEvent event{};
        event.xmotion.type = MotionNotify;
        event.xmotion.display = display;
        event.xmotion.window = editor;
        event.xmotion.root = DefaultRootWindow(display);
        event.xmotion.x = static_cast<int>(logical.x);
        event.xmotion.y = static_cast<int>(logical.y);
        event.xmotion.same_screen = True;
        XSendEvent(display, editor, False, PointerMotionMask, &event);
        XFlush(display);
    }

    // Members are built in this order, so the shared X server is up before the plug-in is loaded.
    testsupport::XvfbServer& xvfb = testsupport::sharedXvfbServer();
    PluginHost host{TARVESSA_PLUGIN_PATH};
    Display* display = nullptr;
    Window parent = 0;
    Window editor = 0;
    EditorLayout layout;
};

TEST_F(TarvessaEditor, OpensInsideTheParentReportsItsSizeAndDraws) {
    const ERect r = rect();
    EXPECT_EQ(r.right - r.left, 760);
    EXPECT_EQ(r.bottom - r.top, 460);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &attributes));
    EXPECT_EQ(attributes.width, 760);
    EXPECT_EQ(attributes.height, 460);
    // Viewable means that the window and all its ancestors are mapped, so a mapped editor inside a
    // hidden parent would fail here.
    EXPECT_EQ(attributes.map_state, IsViewable);

    // The editor itself drew: its pixels differ from one another, not just from the parent's.
    EXPECT_TRUE(idleUntil([this] { return differingPixels() > 1000; })) << differingPixels();
    const std::filesystem::path artifacts(TARVESSA_ARTIFACT_DIR);
    std::filesystem::create_directories(artifacts);
    const std::string shot = (artifacts / "tarvessa_editor.png").string();
    // The picture is kept as an artifact for a person to look at; the check that follows only
    // rules out a blank one.
    ASSERT_TRUE(xvfb.screenshot(shot));
    EXPECT_FALSE(testsupport::imageIsBlank(shot));
}

TEST_F(TarvessaEditor, WheelTurnsTheKnobUnderThePointerAndTellsTheHost) {
    const Point knob = layout.knob(kCutoff).centre;
    // The wheel call carries no position, so the editor has to ask the server where the pointer
    // is. That is why the real pointer is moved here and no event is sent.
    XWarpPointer(display, None, editor, 0, 0, 0, 0, static_cast<int>(knob.x), static_cast<int>(knob.y));
    XSync(display, False);
    const float before = host.parameter(kCutoff);
    host.clearCalls();
    EXPECT_EQ(host.dispatch(vst::effVendorSpecific, vst::kWheelVendorIndex, vst::kWheelVendorValue, nullptr, 1.0f), 1);
    // One notch turns a continuous knob by 0.02 of its travel.
    EXPECT_NEAR(host.parameter(kCutoff), before + 0.02f, 1e-6);
    const std::vector<HostCall> automated = host.calls(vst::audioMasterAutomate);
    // One notch must tell the host exactly once, with the value the parameter now has.
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, kCutoff);
    EXPECT_FLOAT_EQ(automated[0].opt, host.parameter(kCutoff));

    // A stepped knob moves one setting per notch, down as well.
    const Point wave = layout.knob(kOsc1Wave).centre;
    XWarpPointer(display, None, editor, 0, 0, 0, 0, static_cast<int>(wave.x), static_cast<int>(wave.y));
    XSync(display, False);
    // Starts at setting 2, so one notch down must land on 1.
    host.setParameter(kOsc1Wave, stepValue(kOsc1Wave, 2));
    host.dispatch(vst::effVendorSpecific, vst::kWheelVendorIndex, vst::kWheelVendorValue, nullptr, -1.0f);
    EXPECT_EQ(stepIndex(kOsc1Wave, host.parameter(kOsc1Wave)), 1);

    // Over nothing that turns, the wheel is not taken; other vendor calls are not the wheel.
    XWarpPointer(display, None, editor, 0, 0, 0, 0, 740, 200);
    XSync(display, False);
    // This point of the panel holds no control, so the plug-in answers 0 and the host may use the
    // wheel itself.
    EXPECT_EQ(host.dispatch(vst::effVendorSpecific, vst::kWheelVendorIndex, vst::kWheelVendorValue, nullptr, 1.0f), 0);
    EXPECT_EQ(host.dispatch(vst::effVendorSpecific, 1, 2, nullptr, 1.0f), 0);
}

TEST_F(TarvessaEditor, KeysPlayNotesAndTheKeyboardShowsThem) {
    // An answer of -1 says that the editor took the key, and 0 further down that the host may use
    // it. The note is heard only once blocks are rendered.
    EXPECT_EQ(host.dispatch(vst::effEditKeyDown, 'a', 0, nullptr, 0.0f), -1);
    const std::vector<float> playing = host.render(8820);
    EXPECT_GT(rms(playing, 4410), 0.01);
    // Key up arrives as the upper-case letter from some hosts.
    EXPECT_EQ(host.dispatch(vst::effEditKeyUp, 'A', 0, nullptr, 0.0f), -1);
    // The second half of the render must be exactly zero, so the voice has really ended and not
    // just faded to something small.
    EXPECT_EQ(peak(host.render(44100), 22050), 0.0f);

    // Keys the editor does not use are left to the host.
    EXPECT_EQ(host.dispatch(vst::effEditKeyDown, 0, 7, nullptr, 0.0f), 0);
    EXPECT_EQ(host.dispatch(vst::effEditKeyDown, 'a', 0, nullptr, 8.0f), 0);  // Control+A
}

TEST_F(TarvessaEditor, SizeSwitchAsksTheHostToResize) {
    // Drops the calls recorded while opening, so the wait below can end only on the request made
    // by this click.
    host.clearCalls();
    sendButton(ButtonPress, layout.sizeSwitch().centre());
    sendButton(ButtonRelease, layout.sizeSwitch().centre());
    ASSERT_TRUE(idleUntil([this] { return !host.calls(vst::audioMasterSizeWindow).empty(); }));
    const HostCall call = host.calls(vst::audioMasterSizeWindow).front();
    // The request carries the new width and height in pixels: 760 * 1.5 = 1140 and 460 * 1.5 =
    // 690.
    EXPECT_EQ(call.index, 1140);
    EXPECT_EQ(call.value, 690);
    // The size the plug-in reports and the real window must both have changed, since a host may
    // rely on either.
    const ERect r = rect();
    EXPECT_EQ(r.right - r.left, 1140);
    EXPECT_EQ(r.bottom - r.top, 690);
    XWindowAttributes attributes{};
    XSync(display, False);
    ASSERT_TRUE(XGetWindowAttributes(display, editor, &attributes));
    EXPECT_EQ(attributes.width, 1140);
    // Time for the editor to redraw at the new size before the picture is taken.
    idleFor(std::chrono::milliseconds(200));
    const std::filesystem::path artifacts(TARVESSA_ARTIFACT_DIR);
    std::filesystem::create_directories(artifacts);
    const std::string shot = (artifacts / "tarvessa_editor_large.png").string();
    ASSERT_TRUE(xvfb.screenshot(shot));
    EXPECT_FALSE(testsupport::imageIsBlank(shot));

    // Pointer positions now count in the larger scale: the switch sits 1.5 times further out.
    host.clearCalls();
    sendButton(ButtonPress, layout.sizeSwitch().centre(), Button1, 1.5);
    sendButton(ButtonRelease, layout.sizeSwitch().centre(), Button1, 1.5);
    ASSERT_TRUE(idleUntil([this] { return !host.calls(vst::audioMasterSizeWindow).empty(); }));
    // The second click switches back to the smaller size. It would miss the switch if the editor
    // still read positions at the old scale.
    EXPECT_EQ(host.calls(vst::audioMasterSizeWindow).front().index, 760);
}

struct KnobDrag {
    const char* name;
    int mode;
    Point pressOffset;  // from the knob's centre
    Point dragOffset;
    float startValue;
    float expected;
};

// The fixture is already a GoogleTest test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TarvessaKnobModes : public TarvessaEditor, public ::testing::WithParamInterface<KnobDrag> {};

TEST_P(TarvessaKnobModes, DragTurnsTheKnobAsTheModeSays) {
    const KnobDrag& drag = GetParam();
    host.dispatch(vst::effSetEditKnobMode, 0, drag.mode);
    host.setParameter(kResonance, drag.startValue);
    const Point centre = layout.knob(kResonance).centre;
    host.clearCalls();
    // Press, motion and release are all queued before the editor idles, and the server delivers
    // them in that order. The release repeats the last position of the drag, so it adds no
    // movement.
    sendButton(ButtonPress, {centre.x + drag.pressOffset.x, centre.y + drag.pressOffset.y});
    sendMotion({centre.x + drag.dragOffset.x, centre.y + drag.dragOffset.y});
    sendButton(ButtonRelease, {centre.x + drag.dragOffset.x, centre.y + drag.dragOffset.y});
    // The end of the edit is the last call of a knob gesture, so once it has arrived the value is
    // final.
    ASSERT_TRUE(idleUntil([this] { return !host.calls(vst::audioMasterEndEdit).empty(); }));
    EXPECT_NEAR(host.parameter(kResonance), drag.expected, 0.03);
    EXPECT_FALSE(host.calls(vst::audioMasterBeginEdit).empty());
    const std::vector<HostCall> automated = host.calls(vst::audioMasterAutomate);
    // The host may be told of several values during a drag, and the last one must still belong to
    // this knob.
    ASSERT_FALSE(automated.empty());
    EXPECT_EQ(automated.back().index, kResonance);
}

// The pointer goes from straight above the knob to its right, 90 of the 270 degrees of travel,
// which is a third. Circular mode lands at 0.5 + 1/3 = 5/6, relative mode adds the third to 0.2,
// and in linear mode 30 of 150 units up add 0.2 to 0.5.
INSTANTIATE_TEST_SUITE_P(
    Modes, TarvessaKnobModes,
    ::testing::Values(
        // Circular: the knob points where the mouse is; straight right of the centre is 5/6 of the way.
        KnobDrag{"CircularJumpsToThePointer", 0, {0, -10}, {10, 0}, 0.1f, 5.0f / 6.0f},
        // Relative circular: a quarter turn clockwise adds a third, wherever the press was.
        KnobDrag{"RelativeCircularAddsTheTurn", 1, {0, -10}, {10, 0}, 0.2f, 0.2f + 1.0f / 3.0f},
        // Linear: upwards movement counts, 150 units for the whole travel.
        KnobDrag{"LinearFollowsVerticalMovement", 2, {0, 0}, {20, -30}, 0.5f, 0.7f}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(TarvessaEditor, ProgramSelectorAndOnScreenKeyboardWork) {
    sendButton(ButtonPress, layout.programNext().centre());
    sendButton(ButtonRelease, layout.programNext().centre());
    // Waits for program 1 before sending more clicks, so the step forward is proved by itself.
    ASSERT_TRUE(idleUntil([this] { return host.dispatch(vst::effGetProgram) == 1; }));
    sendButton(ButtonPress, layout.programPrevious().centre());
    sendButton(ButtonRelease, layout.programPrevious().centre());
    sendButton(ButtonPress, layout.programPrevious().centre());
    sendButton(ButtonRelease, layout.programPrevious().centre());
    // Two steps back from program 1 go through 0 and wrap round to 15, the last of the 16.
    ASSERT_TRUE(idleUntil([this] { return host.dispatch(vst::effGetProgram) == 15; }));

    // The editor takes the key when it next idles; rendering short blocks meanwhile shows when.
    const Point key = layout.keyRect(60).centre();
    // 30 units below the key's centre lies clear of the black keys, which cover the upper part of
    // the white ones.
    sendButton(ButtonPress, {key.x, key.y + 30});
    ASSERT_TRUE(idleUntil([this] { return rms(host.render(441)) > 0.01; }));
    EXPECT_GT(rms(host.render(8820), 4410), 0.01);
    sendButton(ButtonRelease, {key.x, key.y + 30});
    // The release takes effect only when the editor idles, so short blocks are rendered until one
    // is entirely silent. The long render after it shows that the note does not come back.
    ASSERT_TRUE(idleUntil([this] { return peak(host.render(4410)) == 0.0f; }));
    EXPECT_EQ(peak(host.render(44100 * 2)), 0.0f);
}

TEST_F(TarvessaEditor, ProgramListChoosesAProgramByName) {
    sendButton(ButtonPress, layout.programName().centre());
    sendButton(ButtonRelease, layout.programName().centre());
    idleFor(std::chrono::milliseconds(200));
    // Opening the list must not choose anything by itself.
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 0);
    const std::filesystem::path artifacts(TARVESSA_ARTIFACT_DIR);
    std::filesystem::create_directories(artifacts);
    ASSERT_TRUE(xvfb.screenshot((artifacts / "tarvessa_editor_programs.png").string()));
    // The entry is clicked at its place in the open list; with the list closed the same point
    // would belong to the panel beneath.
    const Point entry = layout.programEntry(11).centre();
    sendButton(ButtonPress, entry);
    sendButton(ButtonRelease, entry);
    ASSERT_TRUE(idleUntil([this] { return host.dispatch(vst::effGetProgram) == 11; }));

    // A click outside the open list only closes it: here the size switch does not switch.
    host.clearCalls();
    sendButton(ButtonPress, layout.programName().centre());
    sendButton(ButtonRelease, layout.programName().centre());
    sendButton(ButtonPress, layout.sizeSwitch().centre());
    sendButton(ButtonRelease, layout.sizeSwitch().centre());
    // Nothing is expected to happen, so there is no condition to wait for and the test just gives
    // the editor time to react wrongly.
    idleFor(std::chrono::milliseconds(100));
    EXPECT_EQ(host.dispatch(vst::effGetProgram), 11);
    EXPECT_TRUE(host.calls(vst::audioMasterSizeWindow).empty());
}

TEST_F(TarvessaEditor, DoubleClickSetsAKnobBackToItsDefault) {
    // Linear mode, because there a press alone leaves the value as it is. In circular mode each
    // click would already move the knob to the pointer's angle.
    host.dispatch(vst::effSetEditKnobMode, 0, 2);
    host.setParameter(kCutoff, 0.1f);
    const Point knob = layout.knob(kCutoff).centre;
    sendButton(ButtonPress, knob, Button1, 1.0, 1000);
    sendButton(ButtonRelease, knob, Button1, 1.0, 1050);
    // The second press comes 200 ms after the first by the events' own times, so the speed of the
    // machine plays no part.
    sendButton(ButtonPress, knob, Button1, 1.0, 1200);
    sendButton(ButtonRelease, knob, Button1, 1.0, 1250);
    ASSERT_TRUE(idleUntil([this] { return host.parameter(kCutoff) != 0.1f; }));
    EXPECT_EQ(host.parameter(kCutoff), parameterInfo(kCutoff).defaultValue);

    // Two clicks far apart in time are two single clicks: nothing moves in linear mode.
    host.setParameter(kCutoff, 0.1f);
    sendButton(ButtonPress, knob, Button1, 1.0, 5000);
    sendButton(ButtonRelease, knob, Button1, 1.0, 5050);
    // Now the presses are 4000 ms apart, and the value must stay exactly where it was set.
    sendButton(ButtonPress, knob, Button1, 1.0, 9000);
    sendButton(ButtonRelease, knob, Button1, 1.0, 9050);
    idleFor(std::chrono::milliseconds(100));
    EXPECT_EQ(host.parameter(kCutoff), 0.1f);
}

TEST_F(TarvessaEditor, TwoInstancesKeepTheirOwnEditors) {
    // A second instance of the same plug-in in this process, with a parent window of its own.
    PluginHost second(TARVESSA_PLUGIN_PATH);
    const Window otherParent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 500, 800, 500, 0, 0, 0);
    XMapWindow(display, otherParent);
    XSync(display, False);
    // Several rounds, so that something released too early or left behind by one close can show in
    // the next. Between them the first editor gets a new value, 0, 0.25 and then 0.5, and has to
    // draw it.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(second.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(otherParent)), 1);
        second.dispatch(vst::effEditIdle);
        // Closing the second editor leaves the first one working.
        second.dispatch(vst::effEditClose);
        host.setParameter(kResonance, static_cast<float>(round) / 4.0f);
        host.dispatch(vst::effEditIdle);
    }
    sendButton(ButtonPress, layout.programNext().centre());
    sendButton(ButtonRelease, layout.programNext().centre());
    // The first editor must still receive its events after the other one was closed three times,
    // and the program it changes must not change in the second instance.
    EXPECT_TRUE(idleUntil([this] { return host.dispatch(vst::effGetProgram) == 1; }));
    EXPECT_EQ(second.dispatch(vst::effGetProgram), 0);
    XDestroyWindow(display, otherParent);
}

TEST_F(TarvessaEditor, ClosesAndOpensAgain) {
    host.dispatch(vst::effEditClose);
    XSync(display, False);
    // Closing must remove the window from the server and not merely hide it, since a hidden child
    // would still be listed.
    EXPECT_EQ(editorWindow(), 0u);
    // The same parent is used again. The fixture's editor member still names the closed window, so
    // this test sends no events after this point.
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
    XSync(display, False);
    EXPECT_NE(editorWindow(), 0u);
}

TEST_F(TarvessaEditor, SurvivesAHostThatDestroysTheParentBeforeClosingTheEditor) {
    // Destroying a window destroys its children too, so the editor's window disappears without the
    // plug-in being told.
    XDestroyWindow(display, parent);
    parent = 0;
    XSync(display, False);
    // Xlib's default handler for errors ends the process, so merely getting past the idle, wheel
    // and close calls is part of the check.
    host.dispatch(vst::effEditIdle);
    // With its window gone the editor cannot find the pointer over a knob, so it leaves the wheel
    // to the host.
    EXPECT_EQ(host.dispatch(vst::effVendorSpecific, vst::kWheelVendorIndex, vst::kWheelVendorValue, nullptr, 1.0f), 0);
    host.dispatch(vst::effEditClose);

    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 500, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    // After the forced loss the plug-in must be able to open again. TearDown then closes this
    // editor and destroys the new parent.
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
}

TEST(TarvessaEditorInAlphaParent, OpensInAParentWithA32BitVisual) {
    // Toolkits give translucent windows a 32-bit visual with alpha; the editor takes the parent's.
    ASSERT_TRUE(testsupport::sharedXvfbServer().running());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info)) {
        // This test has no fixture to clean up after it, so the connection is closed before
        // skipping.
        XCloseDisplay(display);
        GTEST_SKIP() << "no 32-bit visual on this server";
    }
    XSetWindowAttributes attributes{};
    // A window whose visual differs from its parent's needs its own colormap and border pixel;
    // with the inherited ones the server refuses to create it.
    attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), info.visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixel = 0;
    const Window parent = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 800, 500, 0, 32, InputOutput,
                                        info.visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
    XMapWindow(display, parent);
    XSync(display, False);
    {
        // The inner block ends the plug-in's life before the parent window, the colormap and the
        // connection are released.
        PluginHost host(TARVESSA_PLUGIN_PATH);
        ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
        // Idles for at least 200 ms, time enough for the editor to draw.
        for (int i = 0; i < 20; ++i) {
            host.dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Reading the parent also captures the child lying over it, but the content is defined
        // only if the child has the same depth. The parent's own background is one flat colour, so
        // the differing pixels come from the editor.
        XImage* image = XGetImage(display, parent, 0, 0, 760, 460, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int differing = 0;
        const unsigned long first = XGetPixel(image, 0, 0);
        for (int y = 0; y < 460; y += 4)
            for (int x = 0; x < 760; x += 4) differing += XGetPixel(image, x, y) != first ? 1 : 0;
        XDestroyImage(image);
        EXPECT_GT(differing, 1000);
    }
    XDestroyWindow(display, parent);
    XFreeColormap(display, attributes.colormap);
    XCloseDisplay(display);
}

TEST(TarvessaEditorWithoutParent, RefusesAWindowThatDoesNotExist) {
    ASSERT_TRUE(testsupport::sharedXvfbServer().running());
    PluginHost host(TARVESSA_PLUGIN_PATH);
    // The plug-in has to find out that the window is missing and answer 0. An unhandled X error at
    // this point would end the whole test program.
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x3ffffff})), 0);
    // No parent at all is refused in the same way.
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, nullptr), 0);
    host.dispatch(vst::effEditIdle);  // harmless without a window
}

}  // namespace
}  // namespace tarvessatest
