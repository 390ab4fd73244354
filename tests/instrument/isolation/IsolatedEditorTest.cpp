// An isolated instance's editor: the child draws Nekobi's editor into a window of this process,
// found by its X11 id, on a private X server; its size reaches the program as the plug-in's own
// report and as an answer; idle, keys and the wheel reach it; closing takes its window away.
#include "instrument/isolation/IsolatedInstrument.h"
#include "instrument/vst/VstAbi.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

// gtest first: Xlib defines macros (None, Bool) that gtest uses as names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>

using namespace instrumenttest;
using namespace std::chrono_literals;

namespace {

unsigned int childWindows(Display* display, Window window) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return count;
}

TEST(IsolatedEditor, TheChildDrawsNekobisEditorInTheProgramsWindow) {
    if (!std::filesystem::exists("/usr/lib/vst/Nekobi-vst.so")) GTEST_SKIP() << "Nekobi-vst is missing";
    testsupport::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, 0);

    TemporaryCatalogue catalogue{{"Nekobi-vst", "/usr/lib/vst"}};
    isolation::IsolatedInstrument instance(TARVESSA_INSTRUMENT_HOST);
    ASSERT_EQ(instance.load("Nekobi-vst", 48000.0f, 256), 0);
    ASSERT_TRUE(instance.hasEditor());
    ASSERT_EQ(instance.openEditor(parent), 0);

    int width = 0;
    int height = 0;
    ASSERT_EQ(instance.getEditorSize(width, height), 0);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    bool sizeReported = false;
    for (const auto& report : instance.takeNotifications())
        sizeReported =
            sizeReported || (report[0] == vst::audioMasterSizeWindow && report[1] == width && report[2] == height);
    EXPECT_TRUE(sizeReported);

    // A window of the child's, under ours.
    ASSERT_TRUE(testsupport::waitUntil(20s, [&] { return childWindows(display, parent) > 0; }));
    const std::string artifacts = TARVESSA_ARTIFACTS_DIR;
    std::filesystem::create_directories(artifacts);
    const std::string shot = artifacts + "/isolated-nekobi-editor.png";
    EXPECT_TRUE(testsupport::waitUntil(20s, [&] {
        instance.sendEditorEvent(vst::effEditIdle, 0, 0, 0.0f);
        return xvfb.screenshot(shot) && !testsupport::imageIsBlank(shot);
    })) << shot;

    // Keys and the wheel go through and leave the child well and answering.
    instance.sendEditorEvent(vst::effEditKeyDown, 'a', 0, 0.0f);
    instance.sendEditorEvent(vst::effEditKeyUp, 'a', 0, 0.0f);
    instance.sendEditorEvent(vst::effVendorSpecific, vst::kWheelVendorIndex,
                             static_cast<std::int32_t>(vst::kWheelVendorValue), 1.0f);
    EXPECT_EQ(instance.health().state, isolation::IsolatedInstrument::Health::State::Running);
    EXPECT_EQ(instance.getEditorSize(width, height), 0);

    instance.sendEditorEvent(vst::effEditClose, 0, 0, 0.0f);
    EXPECT_TRUE(testsupport::waitUntil(20s, [&] { return childWindows(display, parent) == 0; }));
    instance.close();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace
