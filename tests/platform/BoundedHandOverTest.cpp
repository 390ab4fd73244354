// The waits for passes that cannot stall (HandOverGate::waitForBoundedPasses): the audio
// client's walk of its MIDI readers and the transport's queries. Such a wait has no deadline, so a
// pass that a busy machine keeps from running for longer than any deadline still finishes before
// the waiter frees what it reads.
// Run under ThreadSanitizer and AddressSanitizer, which report a reader still touching what
// the waiter took back.
#include "platform/TransportSource.h"
#include "platform/jack/JackAudioClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A reader whose cycle a test holds inside for as long as it likes, standing in for a process
// thread the machine does not run for a while.
class HeldRider final : public platform::JackClientRider {
public:
    void readCycle(jack_nframes_t frames) override {
        entered.store(true);
        while (!release.load()) std::this_thread::sleep_for(1ms);
        returnedWhileInside.store(stopReturned.load());
        framesSeen = frames;  // plain: a race with the owner's reuse below if the wait ended early
    }
    void audioClientOpened(jack_client_t*) override {}
    void audioClientClosing(jack_client_t*, bool) override {}

    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> returnedWhileInside{false};
    jack_nframes_t framesSeen = 0;
};

// Longer than the one-second deadline the wait used to give up at.
constexpr auto kHeldFor = 1500ms;

TEST(BoundedHandOverStress, StopReadingWaitsForACycleStillInsideTheRider) {
    platform::JackAudioClient& hub = platform::JackAudioClient::instance();
    // Only the hub's own pointer comparison looks at the client: no server is needed.
    alignas(64) static char clientStandIn[64];
    auto* client = reinterpret_cast<jack_client_t*>(clientStandIn);
    hub.opened(client);
    auto rider = std::make_unique<HeldRider>();
    ASSERT_TRUE(hub.startReading(rider.get()));

    std::thread process([&] { hub.runCycle(client, 64); });
    while (!rider->entered.load()) std::this_thread::yield();
    std::thread stopper([&] {
        hub.stopReading(rider.get());
        rider->stopReturned.store(true);
    });
    const auto heldSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - heldSince < kHeldFor) std::this_thread::sleep_for(10ms);
    rider->release.store(true);
    stopper.join();
    rider->framesSeen = 0;  // the owner takes the rider back
    process.join();

    EXPECT_FALSE(rider->returnedWhileInside.load()) << "stopReading returned while a cycle was still inside";
    // Later cycles no longer reach it.
    rider->entered.store(false);
    hub.runCycle(client, 64);
    EXPECT_FALSE(rider->entered.load());
    rider.reset();
    hub.closing(client, true);
}

// Queries from two threads without pause while the source is withdrawn: withdrawing returns only
// once no query is still reading the source, so the driver may free it at once.
TEST(BoundedHandOverStress, WithdrawingTheTransportWaitsForQueriesStillReadingIt) {
    struct Source {
        std::atomic<bool> withdrawn{false};
        std::atomic<int> sawWithdrawn{0};
    };
    auto query = [](void* context, platform::TransportPosition& position) {
        auto* source = static_cast<Source*>(context);
        if (source->withdrawn.load()) source->sawWithdrawn.fetch_add(1);
        std::this_thread::sleep_for(200us);
        position.rolling = true;
        return true;
    };
    Source source;
    platform::publishTransport(query, &source);
    std::atomic<bool> running{true};
    std::atomic<long> answers{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (running.load()) {
                platform::TransportPosition position;
                if (platform::queryTransport(position)) answers.fetch_add(1);
            }
        });
    }
    while (answers.load() < 20) std::this_thread::yield();
    platform::withdrawTransport();
    source.withdrawn.store(true);
    const long afterWithdraw = answers.load();
    // Later queries find nothing to ask.
    for (int i = 0; i < 50; ++i) {
        platform::TransportPosition position;
        EXPECT_FALSE(platform::queryTransport(position));
    }
    running = false;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(source.sawWithdrawn.load(), 0);
    EXPECT_LE(answers.load(), afterWithdraw + 2) << "queries went on reaching the withdrawn source";
}

}  // namespace
