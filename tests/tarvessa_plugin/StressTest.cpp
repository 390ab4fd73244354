// The audio thread renders while the user-interface thread does everything a host and a user do
// meanwhile. Run under ThreadSanitizer, this shows the hand-overs between the threads are sound.
#include "tests/support/XvfbServer.h"
#include "tests/tarvessa_plugin/Patches.h"
#include "tests/tarvessa_plugin/PluginHost.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros would break its headers.
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

// Read by LeakSanitizer when present. Fontconfig, which cairo's text drawing loads, keeps font
// patterns for the life of the process; the leak checker must not count them against us.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer matches the text after "leak:" against the modules, files and functions in an
// allocation's stack. Leaks that do not pass through this library are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace tarvessatest {
namespace {

// The audio thread sends only MIDI events and render calls, and this thread makes all the other
// calls, which is how a host divides them. Nothing here locks, so whatever ordering the two
// threads need must come from the plug-in.
TEST(TarvessaThreads, RenderingWhileTheInterfaceChangesEverything) {
    PluginHost host(TARVESSA_PLUGIN_PATH);
    ASSERT_TRUE(host.loaded());
    host.setTempo(140.0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};

    std::thread audio([&] {
        std::vector<float> left(256), right(256);
        float* outputs[2] = {left.data(), right.data()};
        VstMidiEvent event{};
        event.type = vst::kVstMidiType;
        event.byteSize = 24;
        // Zeroed raw storage viewed as a VstEvents with one entry. That entry points at event,
        // which is rewritten for every block, so its contents hold only during the dispatch call.
        std::array<std::uint8_t, sizeof(VstEvents)> storage{};
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = 1;
        events->events[0] = reinterpret_cast<VstEvent*>(&event);
        // Runs until told to stop, but for at least 200 blocks. If the other thread finishes after
        // 50, another 150 are still rendered and the final count holds.
        for (int block = 0; !stop.load() || block < 200; ++block) {
            event.midiData[0] = static_cast<char>(block % 2 == 0 ? 0x90 : 0x80);
            event.midiData[1] = static_cast<char>(40 + block % 30);
            event.midiData[2] = 100;
            host.dispatch(vst::effProcessEvents, 0, 0, events);
            host.effect()->processReplacing(host.effect(), nullptr, outputs, 256);
            // A NaN sample fails as well, since it compares false. The assertion returns from the
            // lambda, which ends the thread early but leaves it joinable.
            for (float sample : left) ASSERT_LE(std::abs(sample), 1.0f);
            blocks.fetch_add(1);
        }
    });

    void* chunk = nullptr;
    const std::intptr_t size = host.dispatch(vst::effGetChunk, 0, 0, &chunk);
    // Copied at once, because effGetChunk is called again below and the pointer belongs to the
    // plug-in.
    const std::vector<std::uint8_t> saved(static_cast<std::uint8_t*>(chunk), static_cast<std::uint8_t*>(chunk) + size);
    for (int round = 0; round < 300; ++round) {
        host.setParameter(round % kParameterCount, static_cast<float>(round % 10) / 9.0f);
        host.setParameter(kLfoSync, round % 3 == 0 ? 1.0f : 0.0f);
        host.dispatch(vst::effSetProgram, 0, round % 16);
        host.dispatch(round % 2 == 0 ? vst::effEditKeyDown : vst::effEditKeyUp, "awsedf"[round % 6], 0, nullptr, 0.0f);
        char text[9];
        host.dispatch(vst::effGetParamDisplay, round % kParameterCount, 0, text);
        // Happens in 12 of the 300 rounds. Restoring the bank, changing the rate and switching off
        // and on all fall between blocks or in the middle of one. The rate alternates: round 0
        // sets 48000, round 25 sets 44100.
        if (round % 25 == 0) {
            host.dispatch(vst::effGetChunk, 0, 0, &chunk);
            host.dispatch(vst::effSetChunk, 0, static_cast<std::intptr_t>(saved.size()),
                          const_cast<std::uint8_t*>(saved.data()));
            host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, round % 50 == 0 ? 48000.0f : 44100.0f);
            host.dispatch(vst::effMainsChanged, 0, 0);
            host.dispatch(vst::effMainsChanged, 0, 1);
        }
        std::this_thread::yield();
    }
    stop.store(true);
    // The thread uses host, stop and blocks by reference, so it must end before they are
    // destroyed. Destroying a std::thread that is still joinable would also terminate the process.
    audio.join();
    EXPECT_GE(blocks.load(), 200);
}

TEST(TarvessaThreads, EditorRunsWhileTheAudioThreadRenders) {
    testsupport::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 500, 0, 0, 0);
    XMapWindow(display, parent);
    // Waits until the server has handled the requests, so the window exists before its id is
    // passed to the editor.
    XSync(display, False);
    {
        // The inner scope destroys the plug-in instance before its parent window and the display
        // connection go away.
        PluginHost host(TARVESSA_PLUGIN_PATH);
        ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
        std::atomic<bool> stop{false};
        std::thread audio([&] {
            std::vector<float> left(128), right(128);
            float* outputs[2] = {left.data(), right.data()};
            while (!stop.load()) host.effect()->processReplacing(host.effect(), nullptr, outputs, 128);
        });
        // Over the cutoff knob, so the wheel turns a parameter the audio thread reads.
        XWarpPointer(display, None, parent, 0, 0, 0, 0, 466, 85);
        XSync(display, False);
        for (int round = 0; round < 120; ++round) {
            host.dispatch(round % 2 == 0 ? vst::effEditKeyDown : vst::effEditKeyUp, "awsedf"[round % 6], 0, nullptr,
                          0.0f);
            // The wheel turns one way for ten rounds and back for ten, so the value keeps moving
            // instead of resting at an end.
            host.dispatch(vst::effVendorSpecific, vst::kWheelVendorIndex, vst::kWheelVendorValue, nullptr,
                          round % 20 < 10 ? 1.0f : -1.0f);
            if (round % 2 == 0) host.dispatch(vst::effEditIdle);
            // Rounds 0, 40 and 80 select programs 0, 1 and 2 while the editor is open.
            if (round % 40 == 0) host.dispatch(vst::effSetProgram, 0, round / 40);
        }
        stop.store(true);
        // Rendering ends before the editor closes, so this test covers an open editor, not closing
        // during a block.
        audio.join();
        host.dispatch(vst::effEditClose);
    }
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace tarvessatest
