#pragma once
// Collects delivered messages from any number of device threads without allocating or locking,
// so it can stand as the manager's callback in real-time and allocation tests.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace miditest {

struct LoggedMessage {
    std::int32_t port = 0;
    std::uint32_t message = 0;
    std::chrono::steady_clock::time_point at;
};

class MessageLog {
public:
    static void callback(std::int32_t port, std::uint32_t message, void* context) {
        static_cast<MessageLog*>(context)->add(port, message);
    }

    void add(std::int32_t port, std::uint32_t message) {
        const std::size_t index = reserved_.fetch_add(1, std::memory_order_relaxed);
        if (index >= entries_.size()) return;
        entries_[index].value = LoggedMessage{port, message, std::chrono::steady_clock::now()};
        entries_[index].ready.store(true, std::memory_order_release);
    }

    // Every message logged so far that is completely written, in arrival order.
    std::vector<LoggedMessage> messages() const {
        std::vector<LoggedMessage> all;
        const std::size_t count = std::min(reserved_.load(std::memory_order_acquire), entries_.size());
        for (std::size_t i = 0; i < count && entries_[i].ready.load(std::memory_order_acquire); ++i) {
            all.push_back(entries_[i].value);
        }
        return all;
    }
    std::size_t count() const { return reserved_.load(std::memory_order_acquire); }

    // Every caller waits for messages that must come; the deadline only ends a wait for a fault,
    // so it is generous enough for a machine whose cores are busy with other work.
    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    // Waits until `count` messages have been logged, allocating nothing; returns whether they were.
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = kDefaultTimeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (this->count() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits until `predicate(messages())` holds, or the time is up; returns whether it held.
    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = kDefaultTimeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!predicate(messages())) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    struct Entry {
        LoggedMessage value;
        std::atomic<bool> ready{false};
    };
    std::array<Entry, 8192> entries_{};
    std::atomic<std::size_t> reserved_{0};
};

}  // namespace miditest
