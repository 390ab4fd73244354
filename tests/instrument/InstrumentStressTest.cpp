// The hand-overs between threads, run against the fixture plug-in (ThreadSanitizer runs these):
// several MIDI writers and the panic against the rendering thread; closing and changing the
// sample rate while the audio thread renders.
#include "instrument/VstInstrument.h"
#include "tests/instrument/InstrumentTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

using namespace instrumenttest;

namespace {

constexpr std::uint32_t kMessagesPerWriter = 3000;
constexpr std::uint32_t kPanics = 300;
// Writers hold back while this many messages are queued, so the queue never fills.
constexpr std::uint32_t kMostQueued = 200;

std::uint32_t writerMessage(std::uint32_t writer, std::uint32_t sequence) {
    return packMidi(0x90 | writer, sequence & 0x7F, (sequence >> 7) & 0x7F);
}

class InstrumentStress : public ::testing::Test {
protected:
    void SetUp() override { fixture.reset(); }

    std::size_t eventsSent(std::int32_t id) const {
        std::size_t count = 0;
        for (const auto& call : fixture.callsOf(id)) {
            if (call.kind == FixtureCallDispatcher && call.opcode == vst::effProcessEvents) ++count;
        }
        return count;
    }

    Fixture fixture;
    TemporaryCatalogue catalogue{{kFixtureName, kPluginDir}};
};

}  // namespace

TEST_F(InstrumentStress, WritersAndPanicAgainstTheRendererLoseAndDuplicateNothing) {
    fixture.config().logProcessCalls = 0;
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    const std::int32_t id = fixture.effectCount() - 1;
    const std::size_t recordBefore = fixture.callCount();

    std::atomic<std::uint32_t> queued{0};  // messages handed to the instance so far
    std::atomic<bool> writing{true};
    // Everything the fixture records while running is an event sent (process calls are not
    // recorded), so the record's length says how many were sent.
    auto waitForRoom = [&] {
        while (queued.load() - (fixture.callCount() - recordBefore) >= kMostQueued) std::this_thread::yield();
    };
    // The renderer's frame clock: writer 0 stamps its messages with frames of the coming blocks
    // (as JACK MIDI is), so the reader leaves stamped messages queued until their sub-block.
    std::atomic<std::uint32_t> clock{0xFFFF0000u};
    auto writer = [&](std::uint32_t channel) {
        for (std::uint32_t sequence = 0; sequence < kMessagesPerWriter; ++sequence) {
            waitForRoom();
            queued.fetch_add(1);
            const platform::FrameStamp stamp =
                channel == 0 ? platform::FrameStamp::at(clock.load() + sequence % 600) : platform::FrameStamp{};
            instrument.receiveMidi(static_cast<int>(channel), writerMessage(channel, sequence), stamp);
        }
    };
    auto panic = [&] {
        for (std::uint32_t i = 0; i < kPanics; ++i) {
            waitForRoom();
            queued.fetch_add(1);
            instrument.queueAllNotesOff();
            std::this_thread::yield();
        }
    };
    std::thread renderer([&] {
        DriverBuffers out(2, 441);
        const std::uint32_t total = 2 * kMessagesPerWriter + kPanics;
        while (writing.load() || fixture.callCount() - recordBefore < total) {
            instrument.render(nullptr, 0, out.table(), 2, 441, platform::FrameStamp::at(clock.load()));
            clock.fetch_add(441);
        }
    });
    std::thread first(writer, 0u);
    std::thread second(writer, 1u);
    std::thread panicking(panic);
    first.join();
    second.join();
    panicking.join();
    writing.store(false);
    renderer.join();

    EXPECT_EQ(instrument.droppedMidiMessages(), 0u);
    std::map<std::uint32_t, std::uint32_t> nextSequence;  // per writer: messages arrive in the order written
    std::uint32_t panics = 0;
    for (const auto& call : fixture.callsOf(id)) {
        if (call.kind != FixtureCallDispatcher || call.opcode != vst::effProcessEvents) continue;
        const std::uint32_t message = packMidi(call.midi[0], call.midi[1], call.midi[2]);
        if (message == VstInstrument::kAllNotesOff) {
            ++panics;
            continue;
        }
        const std::uint32_t writerId = call.midi[0] & 0x0F;
        ASSERT_LT(writerId, 2u);
        const std::uint32_t sequence = call.midi[1] | (static_cast<std::uint32_t>(call.midi[2]) << 7);
        ASSERT_EQ(sequence, nextSequence[writerId]) << "writer " << writerId;
        ++nextSequence[writerId];
    }
    EXPECT_EQ(nextSequence[0], kMessagesPerWriter);
    EXPECT_EQ(nextSequence[1], kMessagesPerWriter);
    EXPECT_EQ(panics, kPanics);
    EXPECT_EQ(eventsSent(id), 2 * kMessagesPerWriter + kPanics);
    EXPECT_EQ(fixture.violations(), 0);
    instrument.close();
}

TEST_F(InstrumentStress, FullQueueUnderSeveralWritersKeepsCountOfEveryMessage) {
    fixture.config().logProcessCalls = 0;
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    const std::int32_t id = fixture.effectCount() - 1;
    std::atomic<bool> writing{true};
    std::thread renderer([&] {
        DriverBuffers out(2, 44);
        while (writing.load()) instrument.render(nullptr, 0, out.table(), 2, 44);
    });
    std::vector<std::thread> writers;
    for (std::uint32_t w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            for (std::uint32_t sequence = 0; sequence < 4000; ++sequence)
                instrument.receiveMidi(0, writerMessage(w, sequence));
        });
    }
    for (auto& w : writers) w.join();
    writing.store(false);
    renderer.join();
    DriverBuffers out(2, 44 * 256);
    instrument.render(nullptr, 0, out.table(), 2, 44 * 256);
    // Sent or dropped, never both and never neither.
    EXPECT_EQ(eventsSent(id) + instrument.droppedMidiMessages(), 3u * 4000u);
    instrument.close();
}

TEST_F(InstrumentStress, CloseWaitsForTheRenderInsideThePlugin) {
    fixture.config().processDelayMicroseconds = 300;
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    const std::int32_t id = fixture.effectCount() - 1;
    std::atomic<bool> running{true};
    std::thread renderer([&] {
        DriverBuffers out(2, 512);
        while (running.load()) instrument.render(nullptr, 0, out.table(), 2, 512);
    });
    while (fixture.insideProcess(id) == 0) std::this_thread::yield();
    EXPECT_EQ(instrument.close(), 0);
    EXPECT_EQ(fixture.insideProcess(id), 0);
    // The renderer goes on (the driver has not stopped) and never reaches the plug-in again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    running.store(false);
    renderer.join();

    const auto calls = fixture.callsOf(id);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.back().opcode, vst::effClose);
    EXPECT_EQ(fixture.violations(), 0);  // no lifecycle call while a process call ran, none after close
}

TEST_F(InstrumentStress, SampleRateChangesWhileRenderingNeverMeetAProcessCall) {
    fixture.config().processDelayMicroseconds = 50;
    fixture.config().logProcessCalls = 0;
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    std::atomic<bool> running{true};
    std::thread renderer([&] {
        DriverBuffers out(2, 256);
        while (running.load()) {
            instrument.receiveMidi(0, packMidi(0x90, 60, 1));
            instrument.render(nullptr, 0, out.table(), 2, 256);
        }
    });
    for (int i = 0; i < 100; ++i) {
        instrument.setSampleRate(i % 2 == 0 ? 48000.0f : 44100.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    instrument.close();
    running.store(false);
    renderer.join();
    EXPECT_EQ(fixture.violations(), 0);
}

TEST_F(InstrumentStress, CloseWithoutARunningDriverReturnsAtOnce) {
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(instrument.close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(InstrumentStress, TimeRequestsFromEveryThreadWhileTheClockRuns) {
    VstInstrument instrument(0);
    ASSERT_EQ(instrument.load(kFixtureName), 0);
    const std::int32_t id = fixture.effectCount() - 1;
    std::atomic<bool> running{true};
    std::atomic<int> answered{0};
    // The plug-in asks for the time from the audio thread and from its UI thread at once, while
    // the MIDI thread measures the tempo.
    auto asker = [&] {
        while (running.load()) {
            if (fixture.callHost(id, vst::audioMasterGetTime) != 0) answered.fetch_add(1);
        }
    };
    std::thread audio(asker);
    std::thread ui(asker);
    std::thread midi([&] {
        for (int clock = 0; clock < 24 * 40; ++clock) {
            instrument.receiveMidi(0, packMidi(0xF8));
            if (clock % 24 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    midi.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    running.store(false);
    audio.join();
    ui.join();
    EXPECT_GT(instrument.tempo(), 0.0);
    EXPECT_GT(answered.load(), 0);
    const auto* info = reinterpret_cast<const VstTimeInfo*>(fixture.callHost(id, vst::audioMasterGetTime));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flags & vst::kVstTempoValid, vst::kVstTempoValid);
    EXPECT_DOUBLE_EQ(info->tempo, instrument.tempo());
    instrument.close();
}
