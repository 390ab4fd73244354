// The one way the user-interface thread waits for the audio and MIDI threads to leave: what it
// promises (no pass that began before the wait is still inside afterwards), that passes which
// begin afterwards cannot keep it waiting, and that a pass that never leaves ends the wait at
// its deadline instead of holding the waiter. Also run under ThreadSanitizer and
// AddressSanitizer.
#include "platform/HandOverGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::HandOverGate;

namespace {

// Readers hold an object between entering and leaving; the writer takes it out of reach, passes
// the gate and then poisons and frees it. A reader must never see the poison.
TEST(HandOverGateStress, NoPassHoldsAnObjectPastTheWait) {
    struct Object {
        std::atomic<bool> retired{false};
    };
    HandOverGate gate;
    std::atomic<Object*> published{new Object};
    std::atomic<bool> running{true};
    std::atomic<int> sawRetired{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (running.load(std::memory_order_relaxed)) {
                const HandOverGate::Inside inside(gate);
                Object* object = published.load(std::memory_order_seq_cst);
                for (int spin = 0; spin < 20; ++spin) {
                    if (object->retired.load(std::memory_order_relaxed)) sawRetired.fetch_add(1);
                }
                reads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // A fixed number of swaps, each after the readers have made progress since the one before,
    // so they overlap however the machine shares its cores; the deadline only ends a hang.
    constexpr int kSwaps = 150;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    int swaps = 0;
    long readsAtLastSwap = -1;
    while (swaps < kSwaps && std::chrono::steady_clock::now() < deadline) {
        if (reads.load(std::memory_order_relaxed) == readsAtLastSwap) {
            std::this_thread::yield();
            continue;
        }
        readsAtLastSwap = reads.load(std::memory_order_relaxed);
        Object* old = published.exchange(new Object, std::memory_order_seq_cst);
        EXPECT_TRUE(gate.waitForLeave(platform::deadlineIn(1min)));
        old->retired.store(true, std::memory_order_relaxed);
        delete old;  // AddressSanitizer reports any reader still holding it
        ++swaps;
    }
    running = false;
    for (std::thread& t : readers) t.join();
    delete published.load();
    EXPECT_EQ(sawRetired.load(), 0);
    EXPECT_EQ(swaps, kSwaps) << "the readers stopped making progress";
    EXPECT_GE(reads.load(), kSwaps);
}

// A relay of passes, each entering before the one before it leaves, so that at every moment
// one is inside: a plain count of threads inside never reaches zero while the relay runs, yet
// each wait ends once the passes that were running when it began have left.
TEST(HandOverGateStress, PassesThatBeginLaterDoNotHoldTheWaiter) {
    HandOverGate gate;
    std::atomic<bool> running{true};
    std::atomic<bool> started{false};
    std::thread relay([&] {
        std::optional<HandOverGate::Inside> first(std::in_place, gate);
        std::optional<HandOverGate::Inside> second;
        started = true;
        while (running.load()) {
            second.emplace(gate);
            first.reset();
            std::this_thread::sleep_for(100us);
            first.emplace(gate);
            second.reset();
            std::this_thread::sleep_for(100us);
        }
    });
    while (!started.load()) std::this_thread::yield();
    for (int wait = 0; wait < 20; ++wait) {
        EXPECT_TRUE(gate.waitForLeave(platform::deadlineIn(30s))) << "wait " << wait;
        EXPECT_TRUE(gate.occupied()) << "the relay still runs";
    }
    running = false;
    relay.join();
}

// A pass that does not leave: the wait gives up at its deadline and says so, not earlier; once
// the pass has left, a wait that only looks (a deadline already past) succeeds.
TEST(HandOverGate, APassThatStaysEndsTheWaitAtItsDeadline) {
    HandOverGate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::thread stuck([&] {
        const HandOverGate::Inside inside(gate);
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(1ms);
    });
    while (!entered.load()) std::this_thread::yield();

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(gate.waitForLeave(before + 200ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_TRUE(gate.occupied());
    // Asked again, it still waits for the same pass (the epoch flips did not lose it).
    EXPECT_FALSE(gate.waitForLeave(std::chrono::steady_clock::now()));

    release = true;
    stuck.join();
    EXPECT_FALSE(gate.occupied());
    EXPECT_TRUE(gate.waitForLeave(std::chrono::steady_clock::now()));
}

TEST(HandOverGate, AnIdleGateOrOneLeftByNestedPassesIsPassedAtOnce) {
    HandOverGate gate;
    EXPECT_TRUE(gate.waitForLeave(std::chrono::steady_clock::now()));
    {
        const HandOverGate::Inside outer(gate);
        const HandOverGate::Inside inner(gate);
        EXPECT_TRUE(gate.occupied());
    }
    EXPECT_TRUE(gate.waitForLeave(std::chrono::steady_clock::now()));
}

}  // namespace
