#include "bench/support/HandOverFloor.h"

#include "bench/support/HostCpu.h"

#include "instrument/isolation/CoreBinding.h"
#include "instrument/isolation/Futex.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

namespace benchsupport {
namespace {

struct Words {
    std::atomic<std::uint32_t> request{0};
    std::atomic<std::uint32_t> reply{0};
    std::atomic<std::uint32_t> stop{0};
};

// The hand-over's own wait, with a limit no round trip here comes near.
void sleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
    isolation::futexWait(word, seen, std::chrono::seconds(1));
}

// The child: answers every request until told to stop.
[[noreturn]] void answer(Words& words, int core) {
    isolation::bindToCore(0, core);
    std::uint32_t answered = 0;
    while (words.stop.load() == 0) {
        const std::uint32_t request = words.request.load();
        if (request == answered) {
            sleepWhile(words.request, request);
            continue;
        }
        answered = request;
        words.reply.store(answered);
        isolation::futexWake(words.reply);
    }
    ::_exit(0);
}

// One child on `core`; the CPU both sides spend over `rounds` round trips, each after `pause`
// (none: back to back), less what the pauses alone cost this process.
std::optional<double> roundTripMicros(int ownCore, int core, int rounds, std::chrono::microseconds pause) {
    void* memory = ::mmap(nullptr, sizeof(Words), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return std::nullopt;
    auto* words = new (memory) Words;
    const pid_t child = ::fork();
    if (child < 0) {
        ::munmap(memory, sizeof(Words));
        return std::nullopt;
    }
    if (child == 0) answer(*words, core);
    isolation::bindToCore(0, ownCore);

    // What the pauses alone cost this process, to be taken off.
    auto due = std::chrono::steady_clock::now();
    const double pausesBefore = totalMilliseconds(threadsOf(::getpid()));
    for (int i = 0; i < rounds && pause.count() > 0; ++i) std::this_thread::sleep_until(due += pause);
    const double pausesCost = totalMilliseconds(threadsOf(::getpid())) - pausesBefore;

    const double before = totalMilliseconds(threadsOf(::getpid())) + totalMilliseconds(threadsOf(child));
    due = std::chrono::steady_clock::now();
    for (std::uint32_t round = 1; round <= static_cast<std::uint32_t>(rounds); ++round) {
        if (pause.count() > 0) std::this_thread::sleep_until(due += pause);
        words->request.store(round);
        isolation::futexWake(words->request);
        for (std::uint32_t seen; (seen = words->reply.load()) != round;) sleepWhile(words->reply, seen);
    }
    const double after = totalMilliseconds(threadsOf(::getpid())) + totalMilliseconds(threadsOf(child));

    words->stop.store(1);
    words->request.fetch_add(1);
    isolation::futexWake(words->request);
    ::waitpid(child, nullptr, 0);
    ::munmap(memory, sizeof(Words));
    if (after <= before) return std::nullopt;  // no statistics to read
    return (after - before - pausesCost) * 1000.0 / rounds;
}

}  // namespace

std::optional<HandOverFloor> measureHandOverFloor(std::chrono::microseconds period) {
    const cpu_set_t allowed = isolation::coresOfThisThread();
    const int ownCore = isolation::currentCore();
    if (ownCore < 0 || !CPU_ISSET(ownCore, &allowed)) return std::nullopt;
    int otherCore = -1;
    for (int core = 0; core < CPU_SETSIZE && otherCore < 0; ++core) {
        if (core != ownCore && CPU_ISSET(core, &allowed)) otherCore = core;
    }

    HandOverFloor floor;
    const auto backToBack = roundTripMicros(ownCore, ownCore, 20000, std::chrono::microseconds(0));
    const auto oncePerPeriod = roundTripMicros(ownCore, ownCore, 400, period);
    const auto across =
        otherCore >= 0 ? roundTripMicros(ownCore, otherCore, 5000, std::chrono::microseconds(0)) : std::nullopt;
    // Whatever comes after (the players this process starts) may use every core again.
    isolation::bindToCores(0, allowed);
    if (!backToBack || !oncePerPeriod) return std::nullopt;
    floor.backToBackMicros = *backToBack;
    floor.oncePerPeriodMicros = *oncePerPeriod;
    floor.acrossCoresMicros = across;
    return floor;
}

}  // namespace benchsupport
