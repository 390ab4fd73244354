// The program's side of an isolated instance with every thread it has at once: MIDI threads
// queueing notes, the audio thread rendering, the UI thread calling over the socket and asking
// after the child's health, and finally a Reload while MIDI keeps coming. Under ThreadSanitizer
// this shows what the threads share is shared safely, in the program and in the child (built the
// same way); the child keeps answering throughout.
#include "instrument/isolation/IsolatedInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace instrumenttest;
using isolation::IsolatedInstrument;

namespace {

TEST(IsolatedInstrumentStress, MidiAudioAndCallsAtOnceAndAReloadAmongThem) {
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
    IsolatedInstrument instance(TARVESSA_INSTRUMENT_HOST);
    // Long periods: a busy machine (and the sanitizer) must not make the child late.
    constexpr int kFrames = 4096;
    ASSERT_EQ(instance.load(kFixtureName, 48000.0f, kFrames), 0);

    std::atomic<bool> playing{true};
    std::vector<std::thread> midi;
    for (int port = 0; port < 3; ++port) {
        midi.emplace_back([&, port] {
            for (std::uint32_t n = 0; playing.load(); ++n) {
                instance.receiveMidi(port, packMidi(n % 2 == 0 ? 0x90 : 0x80, 36 + n % 48, 90),
                                     platform::FrameStamp::at(n));
                std::this_thread::yield();
            }
        });
    }
    std::atomic<int> periods{0};
    std::thread audio([&] {
        DriverBuffers out(2, kFrames);
        while (playing.load()) {
            std::uint64_t clear = 3;
            instance.render(nullptr, 0, out.table(), 2, kFrames, {}, &clear);
            periods.fetch_add(1);
        }
    });

    for (int round = 0; round < 200; ++round) {
        instance.setParameter(0, static_cast<float>(round % 10) / 10.0f);
        EXPECT_EQ(instance.getParameter(0), static_cast<float>(round % 10) / 10.0f);
        instance.setOutputPair(round % 2, 1 - round % 2);
        EXPECT_EQ(instance.health().state, IsolatedInstrument::Health::State::Running);
        instance.takeNotifications();
    }
    ASSERT_EQ(instance.reload(), 0);
    const int before = periods.load();
    const std::uint64_t answeredBefore = instance.answeredPeriods();
    while (periods.load() < before + 20) std::this_thread::yield();
    playing = false;
    audio.join();
    for (auto& thread : midi) thread.join();
    EXPECT_GT(instance.answeredPeriods(), answeredBefore);
    instance.close();
    // The child ends cleanly: under ThreadSanitizer a race it saw in itself would change its status.
    EXPECT_EQ(instance.health().state, IsolatedInstrument::Health::State::Exited) << instance.health().describe();
    EXPECT_EQ(instance.health().exitStatus, 0);
}

}  // namespace
