/*
 * Plays a song on a worker thread that sleeps until each message is due, measured from one start
 * instant. Starting and stopping both join that thread, so neither may be called from `send`.
 */
#include "app/render/MidiFilePlayer.h"

#include "platform/directsound/ThreadPriority.h"

#include <utility>

void MidiFilePlayer::start(const MidiFileContents& song, Send send) {
    // Assigning to a std::thread that is still joinable would end the program, so an earlier run
    // is joined first.
    stop();
    stopping_ = false;
    song_ = &song;
    sent_.store(0, std::memory_order_release);
    started_ = std::chrono::steady_clock::now();
    thread_ = std::thread([this, &song, send = std::move(send)]() mutable { run(song, std::move(send)); });
}

void MidiFilePlayer::stop() {
    {
        // Set under the mutex, so the notify cannot slip between the worker's test of the flag and
        // its wait.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::chrono::steady_clock::time_point MidiFilePlayer::lastMessageTime() const {
    const double seconds = song_ != nullptr ? song_->lastMessageSeconds : 0.0;
    return started_ +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

void MidiFilePlayer::run(const MidiFileContents& song, Send send) {
    // As a MIDI port's thread would be: on time under load where the system allows it (an
    // rtprio limit), at normal priority otherwise.
    platform::raiseThisThreadPriority(8);
    for (const TimedMidiMessage& message : song.messages) {
        const auto due = started_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(message.seconds));
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // True means stopping, even when `due` has passed; a late message otherwise goes out
            // at once.
            if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
        }
        send(message.message);
        sent_.fetch_add(1, std::memory_order_release);
    }
}
