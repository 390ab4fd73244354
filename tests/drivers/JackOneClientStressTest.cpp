// The JACK driver comes and goes beside the MIDI-in devices while a sender floods them, under
// ThreadSanitizer: the one client both hold, the cycle that reaches each holder, and the ports
// that come and go. No message arrives twice or out of the order of its frame, none after its
// device closed, and the client keeps its name throughout.

#include "platform/asio/JackAsioDriver.h"
#include "platform/midi/JackMidiInDevices.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/jack/JackServer.h"
#include "tests/support/jack/JackTestSender.h"
#include "tests/support/jack/XrunCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Flooded {
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<bool> closed{false};
    std::atomic<std::uint64_t> afterClose{0};
    std::atomic<std::uint64_t> unstamped{0};
    std::atomic<std::uint64_t> repeated{0};    // the frame of the message before it
    std::atomic<std::uint64_t> outOfOrder{0};  // a frame before the one of the message before it
    std::atomic<std::uint64_t> lastStamp{0};
};

void countFlooded(std::uint32_t, void* context, std::uint32_t, platform::FrameStamp stamp) {
    auto& flooded = *static_cast<Flooded*>(context);
    flooded.delivered.fetch_add(1, std::memory_order_relaxed);
    if (flooded.closed.load(std::memory_order_acquire)) flooded.afterClose.fetch_add(1, std::memory_order_relaxed);
    if (!stamp.hasFrame()) {
        flooded.unstamped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const auto last = platform::FrameStamp::fromPacked(flooded.lastStamp.exchange(stamp.packed()));
    if (last.hasFrame() && stamp.frame() == last.frame()) flooded.repeated.fetch_add(1, std::memory_order_relaxed);
    if (last.hasFrame() && static_cast<std::int32_t>(stamp.frame() - last.frame()) < 0) {
        flooded.outOfOrder.fetch_add(1, std::memory_order_relaxed);
    }
}

using testsupport::waitUntil;

TEST(JackOneClientStress, DevicesMoveBetweenClientsWhileASenderFloods) {
    testsupport::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    // A sender in another process: JACK's hand-over of the MIDI buffers between two clients of
    // one process is invisible to the sanitizer. A loop of one period: a note on and off every cycle.
    testsupport::ChildProcess sender({"jack_midiseq", "Flood", std::to_string(server.period()), "0", "60", "100"});
    ASSERT_TRUE(miditest::waitForJackPort("Flood:out"));
    platform::JackMidiInDevices devices;
    ASSERT_EQ(devices.count(), 2);  // the sender and our own input
    // Counts the server's late cycles: a client still busy with one cycle while the next runs
    // may deliver across a hand-over out of order (or drop a cycle), which no rule can prevent.
    testsupport::XrunWatch watch("xruns");
    ASSERT_TRUE(watch.ok());
    Flooded flooded;
    auto device = devices.open(0, &countFlooded, &flooded);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->start());
    const auto arrives = [&] {
        const std::uint64_t before = flooded.delivered.load();
        return waitUntil(20s, [&] { return flooded.delivered.load() >= before + 4; });
    };
    ASSERT_TRUE(arrives());

    for (int round = 0; round < 10; ++round) {
        {
            platform::JackAsioDriver driver;
            ASSERT_TRUE(driver.init(nullptr));
            EXPECT_EQ(driver.clientName(), "Tarvessa");
            EXPECT_EQ(devices.hostClientName(), driver.clientName());
            EXPECT_EQ(devices.inputPortName(0), driver.clientName() + ":midi_in_1");
            ASSERT_TRUE(arrives()) << "round " << round << " on the driver's client";
        }
        EXPECT_EQ(devices.hostClientName(), "Tarvessa");
        ASSERT_TRUE(arrives()) << "round " << round << " on our own client";
    }
    device->close();
    // Once close has returned, no client reaches the callback again.
    flooded.closed.store(true, std::memory_order_release);
    miditest::JackTestSender clock("cycles");
    ASSERT_TRUE(clock.ready());
    ASSERT_TRUE(clock.waitForCycles(10));
    EXPECT_EQ(flooded.afterClose.load(), 0u);
    EXPECT_EQ(flooded.unstamped.load(), 0u);
    EXPECT_EQ(flooded.repeated.load(), 0u) << "of " << flooded.delivered.load();
    if (watch.xruns() == 0) {
        EXPECT_EQ(flooded.outOfOrder.load(), 0u) << "of " << flooded.delivered.load();
    } else if (flooded.outOfOrder.load() != 0) {
        std::cout << flooded.outOfOrder.load() << " of " << flooded.delivered.load() << " out of order with "
                  << watch.xruns() << " late cycles of the server\n";
    }
}

// The devices and the driver go at the same time, from two threads, as in a shutdown whose
// order nobody promised: whichever goes first, the other never reaches a client already closed
// (the sanitizer sees a port unregistered through a freed client), and nothing of ours stays.
TEST(JackOneClientStress, DevicesAndDriverGoingAtOnceLeaveNothingBehind) {
    testsupport::JackServer server;
    ASSERT_TRUE(server.running()) << server.failure();
    testsupport::ChildProcess sender({"jack_midiseq", "Going", std::to_string(server.period()), "0", "60", "100"});
    ASSERT_TRUE(miditest::waitForJackPort("Going:out"));
    for (int round = 0; round < 10; ++round) {
        auto devices = std::make_unique<platform::JackMidiInDevices>();
        auto driver = std::make_unique<platform::JackAsioDriver>();
        ASSERT_TRUE(driver->init(nullptr));
        Flooded flooded;
        auto device = devices->open(0, &countFlooded, &flooded);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->start());
        ASSERT_TRUE(waitUntil(20s, [&] { return flooded.delivered.load() > 0; }));
        device.reset();
        std::atomic<bool> go{false};
        std::thread closer([&] {
            while (!go.load()) std::this_thread::yield();
            driver.reset();
        });
        go.store(true);
        devices.reset();
        closer.join();
        EXPECT_FALSE(testsupport::jackPortExists("Tarvessa:midi_in")) << "round " << round;
        EXPECT_FALSE(testsupport::jackPortExists("tarvessa:midi_in")) << "round " << round;
    }
}

}  // namespace
