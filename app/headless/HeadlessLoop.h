#pragma once
// The main loop of the player without windows: it stands in for the main window (the engine's
// tick thread posts WM_EDITOR_TICK to it) and is woken by SIGINT and SIGTERM. Both arrive through
// one pipe: post writes the message, the signal handler writes a stop word (the only thing a
// signal handler may safely do), and the loop reads them on the thread that runs it.

#include "platform/MessageTarget.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class HeadlessLoop final : public platform::MessageTarget {
public:
    // Installs the SIGINT and SIGTERM handlers; the destructor restores the previous ones.
    HeadlessLoop();
    ~HeadlessLoop() override;
    HeadlessLoop(const HeadlessLoop&) = delete;
    HeadlessLoop& operator=(const HeadlessLoop&) = delete;

    bool ok() const { return readEnd_ >= 0; }
    // Any thread; never blocks (a full pipe drops the message: ticks that pile up are one tick).
    void post(std::uint32_t message) override;

    // Runs until `deadline`, a stop signal, or forever without deadline; calls `handle` for each
    // posted message and `everySecond` once a second. True when a signal ended it.
    bool run(std::optional<std::chrono::steady_clock::time_point> deadline,
             const std::function<void(std::uint32_t)>& handle, const std::function<void()>& everySecond);

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};
