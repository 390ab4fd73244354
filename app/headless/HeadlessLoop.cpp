#include "app/headless/HeadlessLoop.h"

#include "app/StopWatchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::uint32_t kStopWord = 0xFFFFFFFFU;

// The pipe the signal handler writes to; only one loop runs in a process.
std::atomic<int> signalPipe{-1};
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

void onStopSignal(int /*signal*/) {
    const int fd = signalPipe.load(std::memory_order_relaxed);
    if (fd < 0) return;
    const int savedErrno = errno;
    const std::uint32_t word = kStopWord;
    static_cast<void>(::write(fd, &word, sizeof word));
    // Should the loop never read the word (its thread stuck in a plug-in), the watchdog ends us.
    StopWatchdog::requestStop();
    errno = savedErrno;
}

}  // namespace

HeadlessLoop::HeadlessLoop() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    signalPipe.store(writeEnd_, std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

HeadlessLoop::~HeadlessLoop() {
    if (readEnd_ < 0) return;
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
    signalPipe.store(-1, std::memory_order_relaxed);
    ::close(readEnd_);
    ::close(writeEnd_);
}

void HeadlessLoop::post(std::uint32_t message) {
    if (writeEnd_ < 0) return;
    // Four bytes are below PIPE_BUF: written whole or not at all.
    static_cast<void>(::write(writeEnd_, &message, sizeof message));
}

bool HeadlessLoop::run(std::optional<std::chrono::steady_clock::time_point> deadline,
                       const std::function<void(std::uint32_t)>& handle, const std::function<void()>& everySecond) {
    using Clock = std::chrono::steady_clock;
    auto nextSecond = Clock::now() + std::chrono::seconds(1);
    for (;;) {
        const auto now = Clock::now();
        if (deadline && now >= *deadline) return false;
        if (now >= nextSecond) {
            everySecond();
            nextSecond += std::chrono::seconds(1);
        }
        auto wakeAt = nextSecond;
        if (deadline && *deadline < wakeAt) wakeAt = *deadline;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;

        pollfd descriptor{readEnd_, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, static_cast<int>(wait));
        if (ready <= 0) continue;  // timeout, or EINTR from a signal whose word is in the pipe
        std::uint32_t message = 0;
        while (::read(readEnd_, &message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
            if (message == kStopWord) return true;
            handle(message);
        }
    }
}
