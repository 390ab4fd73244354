#pragma once
// Plays a MIDI file's messages in real time on a thread of its own, handing each to `send` at
// its time from the start, as a MIDI port's callback thread hands on what arrives. The thread
// only waits on the clock; stop() (or the destructor) wakes it and ends it at once.

#include "app/render/MidiFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class MidiFilePlayer {
public:
    using Send = std::function<void(std::uint32_t message)>;

    MidiFilePlayer() = default;
    ~MidiFilePlayer() { stop(); }
    MidiFilePlayer(const MidiFilePlayer&) = delete;
    MidiFilePlayer& operator=(const MidiFilePlayer&) = delete;

    // Starts playing `song` (which must outlive the player) now.
    void start(const MidiFileContents& song, Send send);
    void stop();
    // When the last message is due, in the clock's time.
    std::chrono::steady_clock::time_point lastMessageTime() const;
    // Messages handed on so far.
    std::size_t sent() const { return sent_.load(std::memory_order_acquire); }

private:
    void run(const MidiFileContents& song, Send send);

    std::chrono::steady_clock::time_point started_{};
    const MidiFileContents* song_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<std::size_t> sent_{0};
};
