// The engine's hand-overs under load, for ThreadSanitizer and AddressSanitizer: a driver thread
// renders 64-frame blocks through the real audio facade and a test ASIO driver, two threads
// flood MIDI through the MIDI manager, and the UI thread opens and closes instances past the
// table's doubling, opens instruments whose load fails, and sends panic.
#include "audio/Audio.h"
#include "instrument/VstInstrument.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace enginetest;
using instrumenttest::kFixtureName;
using instrumenttest::kFixtureNoEntryName;
using instrumenttest::packMidi;

namespace {

constexpr auto kRunTime = std::chrono::milliseconds(1500);
// The fixture makes at most 256 effects in a process.
constexpr int kMostOpens = 180;

TEST(EngineStress, OpenCloseAndPanicWhileRenderingAndReceivingMidi) {
    TestEngine test{{{"Keys A"}, {"Keys B"}}};
    test.driver.state->minSize = test.driver.state->maxSize = test.driver.state->preferredSize = 64;
    ASSERT_EQ(test.selectTestDriver(), 0);
    test.fixture.config().logProcessCalls = 0;  // the record would grow without bound

    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::thread driver([&] {
        int half = 0;
        while (running.load(std::memory_order_relaxed)) {
            test.driver.state->switchBuffers(half);
            half ^= 1;
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> midiThreads;
    for (int port = 0; port < 2; ++port) {
        midiThreads.emplace_back([&, port] {
            std::uint32_t key = 40;
            while (running.load(std::memory_order_relaxed)) {
                test.midiDevices->receive(port, platform::kMimData, packMidi(0x90 | port, key, 100));
                test.midiDevices->receive(port, platform::kMimData, packMidi(0x80 | port, key, 0));
                key = key == 90 ? 40 : key + 1;
            }
        });
    }

    std::mt19937 random(6);
    std::vector<int> open;
    int opened = 0;
    int failedLoads = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto action = random() % 10;
        if ((action < 4 || open.size() < 3) && opened < kMostOpens) {
            const int slot = test.engine.openInstrument(kFixtureName);
            ASSERT_GE(slot, 0);
            test.engine.setMidiChannel(slot, static_cast<int>(random() % 3));
            open.push_back(slot);
            ++opened;
        } else if (action < 7 && !open.empty()) {
            const std::size_t which = random() % open.size();
            // Once close has returned nothing reaches the instance: the fixture counts a process
            // or event call after effClose, or one running across it, as a violation.
            test.engine.closeInstrument(open[which]);
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(which));
        } else if (action == 8) {
            // Seen by render in its slot while loading, then destroyed.
            EXPECT_EQ(test.engine.openInstrument(kFixtureNoEntryName), status::kLibraryNotLoaded);
            ++failedLoads;
        } else {
            test.engine.panic();
        }
        if (open.size() > 12) {
            test.engine.closeInstrument(open.front());
            open.erase(open.begin());
        }
    }
    running = false;
    driver.join();
    for (std::thread& t : midiThreads) t.join();

    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(opened, 8);
    EXPECT_GT(failedLoads, 0);
    EXPECT_GE(test.engine.getSlotCapacity(), 8);
    EXPECT_EQ(test.fixture.violations(), 0);
    test.engine.shutdown();
    EXPECT_EQ(test.fixture.violations(), 0);
}

// The same hand-overs with every instance in a child process: the proxy's side of them runs on
// the engine's threads, and open, close, Reload and routing come from the UI thread meanwhile.
TEST(EngineStress, IsolatedInstancesOpenCloseAndReloadWhileRenderingAndReceivingMidi) {
    TestEngine test;
    test.driver.state->minSize = test.driver.state->maxSize = test.driver.state->preferredSize = 64;
    ASSERT_EQ(test.selectTestDriver(), 0);
    test.engine.setInstanceIsolation(true, TARVESSA_INSTRUMENT_HOST);

    std::atomic<bool> running{true};
    std::atomic<long> blocks{0};
    std::thread driver([&] {
        int half = 0;
        while (running.load(std::memory_order_relaxed)) {
            test.driver.state->switchBuffers(half);
            half ^= 1;
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
    std::thread midi([&] {
        std::uint32_t key = 40;
        while (running.load(std::memory_order_relaxed)) {
            test.engine.dispatchMidi(0, packMidi(0x90, key, 100));
            test.engine.dispatchMidi(0, packMidi(0x80, key, 0));
            key = key == 90 ? 40 : key + 1;
        }
    });

    std::mt19937 random(7);
    std::vector<int> open;
    std::vector<pid_t> ended;
    for (int step = 0; step < 40; ++step) {
        const auto action = random() % 6;
        if (action == 0 || open.size() < 2) {
            const int slot = test.engine.openInstrument(kFixtureName);
            ASSERT_GE(slot, 0);
            open.push_back(slot);
            continue;
        }
        const int slot = open[random() % open.size()];
        auto* isolated = dynamic_cast<isolation::IsolatedInstance*>(test.engine.getInstance(slot));
        ASSERT_NE(isolated, nullptr);
        if (action == 1) {
            ended.push_back(isolated->child().pid());
            test.engine.closeInstrument(slot);
            open.erase(std::find(open.begin(), open.end(), slot));
        } else if (action == 2) {
            ended.push_back(isolated->child().pid());
            EXPECT_EQ(test.engine.reloadInstrument(slot), 0);
        } else if (action == 3) {
            test.engine.setMidiChannel(slot, static_cast<int>(random() % 3));
            test.engine.setOutputPair(slot, static_cast<int>(random() % 2), 1);
        } else if (action == 4) {
            test.engine.setParameter(slot, 0, 0.5f);
            EXPECT_EQ(test.engine.getParameter(slot, 0), 0.5f);
        } else {
            test.engine.panic();
        }
        EXPECT_FALSE(test.engine.instanceFailure(slot).failed) << test.engine.instanceFailure(slot).how;
    }
    running = false;
    driver.join();
    midi.join();
    EXPECT_GT(blocks.load(), 100);
    test.engine.shutdown();
    // Closed, reloaded or ended with the engine: no child is left behind.
    for (const pid_t pid : ended) EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " still runs";
}

TEST(EngineStress, ShutdownWhileCallbacksAreInFlight) {
    for (int round = 0; round < 5; ++round) {
        TestEngine test;
        test.driver.state->minSize = test.driver.state->maxSize = test.driver.state->preferredSize = 64;
        ASSERT_EQ(test.selectTestDriver(), 0);
        test.fixture.config().logProcessCalls = 0;
        for (int i = 0; i < 5; ++i) ASSERT_GE(test.engine.openInstrument(kFixtureName), 0);

        std::atomic<bool> running{true};
        // Straight into the engine, as a driver thread that is not stopped in time would call.
        std::thread renderer([&] {
            Buffers out(2, 64);
            while (running.load(std::memory_order_relaxed)) test.engine.render(nullptr, 0, out.table(), 2, 64);
        });
        std::thread midi([&] {
            while (running.load(std::memory_order_relaxed)) test.engine.dispatchMidi(0, packMidi(0x90, 60, 1));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        test.engine.shutdown();
        EXPECT_EQ(test.fixture.violations(), 0);
        running = false;
        renderer.join();
        midi.join();
    }
}

TEST(EngineStress, CloseWaitsForARenderInsideTheInstance) {
    TestEngine test;
    test.fixture.config().processDelayMicroseconds = 20000;  // each sub-block holds render 20 ms
    test.fixture.config().logProcessCalls = 0;
    ASSERT_EQ(test.engine.openInstrument(kFixtureName), 0);
    const int effectId = test.fixture.effectCount() - 1;

    std::atomic<bool> rendering{false};
    std::thread renderer([&] {
        Buffers out(2, 44);
        rendering = true;
        test.engine.render(nullptr, 0, out.table(), 2, 44);
    });
    while (!rendering.load() || test.fixture.insideProcess(effectId) == 0) std::this_thread::yield();
    test.engine.closeInstrument(0);
    // Close returned: the render has left the plug-in, and the plug-in saw no call across its close.
    EXPECT_EQ(test.fixture.insideProcess(effectId), 0);
    renderer.join();
    EXPECT_EQ(test.fixture.violations(), 0);
}

}  // namespace
