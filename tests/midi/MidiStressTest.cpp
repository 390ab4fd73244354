// Concurrency of the delivery path, meant for ThreadSanitizer: several device threads deliver
// while the callback is replaced, and JACK devices open and close while a sender floods them.

#include "midi/MidiDirectX.h"
#include "platform/midi/JackMidiInDevices.h"
#include "tests/midi/FakeMidiInDevices.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Each callback knows the context it belongs with: a torn pair shows up as a mismatch.
struct Receiver {
    std::atomic<long> received{0};
    std::atomic<long> mismatched{0};
};
Receiver first;
Receiver second;

void firstCallback(std::int32_t, std::uint32_t, void* context) {
    first.received.fetch_add(1, std::memory_order_relaxed);
    if (context != &first) first.mismatched.fetch_add(1, std::memory_order_relaxed);
}
void secondCallback(std::int32_t, std::uint32_t, void* context) {
    second.received.fetch_add(1, std::memory_order_relaxed);
    if (context != &second) second.mismatched.fetch_add(1, std::memory_order_relaxed);
}

TEST(MidiDeliveryStress, CallbackReplacedWhileSeveralDevicesDeliver) {
    constexpr int kDevices = 4;
    auto owned = std::make_unique<miditest::FakeMidiInDevices>(std::vector<miditest::FakeDevice>(kDevices, {"device"}));
    miditest::FakeMidiInDevices* fake = owned.get();
    MidiDirectX midi(std::move(owned));
    ASSERT_EQ(midi.startAll(), 0);

    std::atomic<bool> running{true};
    std::vector<std::thread> devices;
    for (int device = 0; device < kDevices; ++device) {
        devices.emplace_back([&, device] {
            while (running.load(std::memory_order_acquire)) fake->receive(device, platform::kMimData, 0x403C90);
        });
    }
    // Until both callbacks have been reached many times, with a floor of replacements.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (int i = 0; i < 20000 || ((first.received.load() < 10000 || second.received.load() < 10000) &&
                                  std::chrono::steady_clock::now() < deadline);
         ++i) {
        if (i % 3 == 0)
            midi.setCallback(&firstCallback, &first);
        else if (i % 3 == 1)
            midi.setCallback(&secondCallback, &second);
        else
            midi.setCallback(nullptr, nullptr);
    }
    running.store(false, std::memory_order_release);
    for (auto& thread : devices) thread.join();
    midi.stopAll();

    EXPECT_GT(first.received.load(), 0);
    EXPECT_GT(second.received.load(), 0);
    EXPECT_EQ(first.mismatched.load(), 0);
    EXPECT_EQ(second.mismatched.load(), 0);
}

struct Flooded {
    std::atomic<bool> closed{false};
    std::atomic<long> delivered{0};
    std::atomic<long> afterClose{0};
};

void countFlooded(std::uint32_t, void* context, std::uint32_t, platform::FrameStamp) {
    auto& flooded = *static_cast<Flooded*>(context);
    flooded.delivered.fetch_add(1, std::memory_order_relaxed);
    if (flooded.closed.load(std::memory_order_acquire)) flooded.afterClose.fetch_add(1, std::memory_order_relaxed);
}

TEST(MidiDeliveryStress, JackDevicesOpenAndCloseWhileASenderFloods) {
    testsupport::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    // A sender in another process: JACK's hand-over of the MIDI buffers between two clients of
    // one process is invisible to the sanitizer. A loop of one period: a note on and off every cycle.
    testsupport::ChildProcess sender({"jack_midiseq", "Flood", std::to_string(server.period()), "0", "60", "100"});
    ASSERT_TRUE(miditest::waitForJackPort("Flood:out"));
    platform::JackMidiInDevices devices;
    ASSERT_EQ(devices.count(), 2);  // the sender and our own input

    Flooded flooded;
    for (int round = 0; round < 15; ++round) {
        flooded.closed.store(false, std::memory_order_release);
        auto device = devices.open(0, &countFlooded, &flooded);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->start());
        std::this_thread::sleep_for(15ms);
        device->close();
        // Once close has returned, the process callback never reaches the callback again.
        flooded.closed.store(true, std::memory_order_release);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(flooded.delivered.load(), 0);
    EXPECT_EQ(flooded.afterClose.load(), 0);
}

}  // namespace
