// Rendering allocates nothing: counted while the plug-in processes blocks with notes from the
// host, from the editor's keyboard and with the tempo asked of the host.
#include "tests/support/AllocationCounter.h"
#include "tests/tarvessa_plugin/Patches.h"
#include "tests/tarvessa_plugin/PluginHost.h"

#include <gtest/gtest.h>

namespace tarvessatest {
namespace {

TEST(TarvessaRealtime, ProcessingAllocatesNothing) {
    PluginHost host(TARVESSA_PLUGIN_PATH);
    ASSERT_TRUE(host.loaded());
    host.setParameter(kLfoSync, 1.0f);  // asks the host for the tempo every block
    host.setTempo(128.0);
    host.render(4096);  // first use of everything outside the count

    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    std::array<VstMidiEvent, 24> midi{};
    std::array<std::uint8_t, sizeof(VstEvents) + 24 * sizeof(VstEvent*)> storage{};
    auto* events = reinterpret_cast<VstEvents*>(storage.data());

    std::size_t counted = 0;
    {
        testsupport::AllocationCounter::ThisThread counter;
        for (int block = 0; block < 400; ++block) {
            // A chord every few blocks, with stealing (more notes than voices), bends and pedal.
            events->numEvents = 0;
            for (int i = 0; i < 24; ++i) {
                VstMidiEvent& event = midi[static_cast<std::size_t>(i)];
                event.type = vst::kVstMidiType;
                event.byteSize = 24;
                event.deltaFrames = (i * 37 + block) % 512;
                const bool on = (block / 8) % 2 == 0;
                event.midiData[0] = static_cast<char>(i == 0 ? 0xE0 : i == 1 ? 0xB0 : on ? 0x90 : 0x80);
                event.midiData[1] = static_cast<char>(i == 1 ? 64 : 30 + i * 2 + block % 5);
                event.midiData[2] = static_cast<char>(i == 1 ? (on ? 127 : 0) : 100);
                events->events[i] = reinterpret_cast<VstEvent*>(&event);
                ++events->numEvents;
            }
            if (block % 8 == 0) host.dispatch(vst::effProcessEvents, 0, 0, events);
            if (block % 50 == 10) host.dispatch(vst::effEditKeyDown, 'g', 0, nullptr, 0.0f);
            if (block % 50 == 30) host.dispatch(vst::effEditKeyUp, 'g', 0, nullptr, 0.0f);
            if (block % 2 == 0)
                host.effect()->processReplacing(host.effect(), nullptr, outputs, 512);
            else
                host.effect()->process(host.effect(), nullptr, outputs, 512);
        }
        counted = counter.count();
    }
    EXPECT_EQ(counted, 0u);
    EXPECT_FALSE(host.calls(vst::audioMasterGetTime).empty());
}

}  // namespace
}  // namespace tarvessatest
