#include "instrument/isolation/HostHandOver.h"

#include "instrument/isolation/CoreBinding.h"
#include "instrument/isolation/Futex.h"

#include <algorithm>
#include <thread>

namespace isolation {

std::atomic<unsigned> HostHandOver::open_{0};

namespace {

// The core the calling audio thread is bound to, -1 when it could not be bound. It binds itself
// at its first hand-over to the core it runs on then, which moves it nowhere, and stays there:
// the children's render threads follow it.
int audioThreadCore() {
    constexpr int kNotYet = -2;
    thread_local int bound = kNotYet;
    if (bound == kNotYet) {
        const int core = currentCore();
        bound = core >= 0 && bindToCore(0, core) ? core : -1;
    }
    return bound;
}

}  // namespace

HostHandOver::HostHandOver(const SharedBlock& block)
    : block_(block),
      header_(block.header()),
      cores_(std::thread::hardware_concurrency()),
      maxFrames_(block.layout().maxFrames()),
      maxEvents_(block.layout().maxEvents()),
      processCores_(coresOfThisThread()) {
    header_.core.store(-1, std::memory_order_relaxed);
    open_.fetch_add(1, std::memory_order_relaxed);
}

void HostHandOver::shareCore(pid_t renderThread, bool allowed) {
    renderThread_.store(renderThread, std::memory_order_relaxed);
    shareAllowed_.store(allowed && renderThread > 0, std::memory_order_relaxed);
}

int HostHandOver::coreToShare() const {
    if (!shareAllowed_.load(std::memory_order_relaxed) || answersInARow_ < answersBeforeSharing_) return -1;
    return audioThreadCore();
}

HostHandOver::~HostHandOver() { open_.fetch_sub(1, std::memory_order_relaxed); }

bool HostHandOver::lookAhead() const { return open_.load(std::memory_order_relaxed) < cores_; }

bool HostHandOver::claim(std::uint32_t frames) {
    // A period sent and never waited for is the caller's to lose: nobody hears it.
    sent_ = false;
    if (header_.reply.load(std::memory_order_acquire) != handedOver_) {
        countMissed(frames);
        return false;
    }
    eventCount_ = 0;
    return true;
}

bool HostHandOver::addEvent(std::uint32_t message, std::int32_t port, platform::FrameStamp stamp) {
    if (eventCount_ >= maxEvents_) return false;
    block_.events()[eventCount_++] = HandOverEvent{message, port, stamp.packed()};
    return true;
}

void HostHandOver::setTime(platform::FrameStamp firstFrame, const platform::TransportPosition* transport) {
    header_.firstFrame = firstFrame.packed();
    header_.hasTransport = transport != nullptr ? 1 : 0;
    if (transport != nullptr) header_.transport = *transport;
}

bool HostHandOver::handOver(std::uint32_t frames, std::chrono::nanoseconds limit) {
    send(frames);
    return awaitAnswer(limit);
}

void HostHandOver::send(std::uint32_t frames) {
    header_.frames = std::min(frames, maxFrames_);
    header_.eventCount = eventCount_;
    sentCore_ = coreToShare();
    sharing_.store(sentCore_ >= 0, std::memory_order_relaxed);
    header_.core.store(sentCore_, std::memory_order_relaxed);
    // A child on the audio thread's core must not look for its period awake: it would hold the
    // core from the very thread that brings it.
    header_.lookAhead.store(sentCore_ < 0 && lookAhead() ? 1 : 0, std::memory_order_relaxed);
    handedOver_ = handedOver_ + 1;
    header_.request.store(handedOver_, std::memory_order_release);
    futexWake(header_.request);
    sentAt_ = std::chrono::steady_clock::now();
    sentFrames_ = frames;
    sent_ = true;
}

bool HostHandOver::awaitAnswer(std::chrono::nanoseconds limit) {
    if (!sent_) return false;
    sent_ = false;
    const std::uint32_t frames = sentFrames_;
    const std::uint32_t sequence = handedOver_;
    const auto deadline = sentAt_ + limit;
    // A plug-in that renders a period in microseconds answers before a sleep and a wake would
    // have taken: look for the answer a little while first, staying on the core, when a core is
    // spare for it. The look starts here, not at the send: the other children's hand-overs and
    // the instances of this process came in between.
    const auto lookFrom = std::chrono::steady_clock::now();
    // Never on a shared core: there the child renders only once this thread sleeps.
    const auto spinUntil = sentCore_ < 0 && lookAhead() ? std::min(deadline, lookFrom + kSpin) : lookFrom;
    while (true) {
        const std::uint32_t seen = header_.reply.load(std::memory_order_acquire);
        if (seen == sequence) {
            answeredPeriods_.fetch_add(1, std::memory_order_relaxed);
            framesSinceAnswer_.store(0, std::memory_order_relaxed);
            if (answersInARow_ < kMostAnswersBeforeSharing) ++answersInARow_;
            if (sentCore_ >= 0) {
                const bool longAnswer = std::chrono::steady_clock::now() - lookFrom > limit / 4;
                longAnswersInARow_ = longAnswer ? longAnswersInARow_ + 1 : 0;
                if (longAnswersInARow_ >= kLongAnswersBeforeApart) renderApart();
            }
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        if (now < spinUntil) {
            relaxCore();
            continue;
        }
        futexWait(header_.reply, seen, deadline - now);
    }
    countMissed(frames);
    return false;
}

void HostHandOver::countMissed(std::uint32_t frames) {
    missedPeriods_.fetch_add(1, std::memory_order_relaxed);
    framesSinceAnswer_.fetch_add(frames, std::memory_order_relaxed);
    renderApart();
}

void HostHandOver::renderApart() {
    answersInARow_ = 0;
    longAnswersInARow_ = 0;
    if (sentCore_ < 0) return;
    // Widening the cores a thread may use moves it nowhere at once: no wait here. The scheduler
    // takes it off this core as soon as it finds it waiting beside this thread.
    bindToCores(renderThread_.load(std::memory_order_relaxed), processCores_);
    sentCore_ = -1;
    answersBeforeSharing_ = std::min(answersBeforeSharing_ * 2, kMostAnswersBeforeSharing);
}

void HostHandOver::close() {
    header_.closing.store(1, std::memory_order_release);
    // A new sequence number, so that a child about to sleep on the old one does not.
    header_.request.fetch_add(1, std::memory_order_release);
    futexWake(header_.request);
}

}  // namespace isolation
