#include "instrument/isolation/HostHandOver.h"

#include "instrument/isolation/Futex.h"

#include <algorithm>
#include <thread>

namespace isolation {

std::atomic<unsigned> HostHandOver::open_{0};

HostHandOver::HostHandOver(const SharedBlock& block)
    : block_(block),
      header_(block.header()),
      cores_(std::thread::hardware_concurrency()),
      maxFrames_(block.layout().maxFrames()),
      maxEvents_(block.layout().maxEvents()) {
    open_.fetch_add(1, std::memory_order_relaxed);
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
    header_.lookAhead.store(lookAhead() ? 1 : 0, std::memory_order_relaxed);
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
    const auto spinUntil = lookAhead() ? std::min(deadline, lookFrom + kSpin) : lookFrom;
    while (true) {
        const std::uint32_t seen = header_.reply.load(std::memory_order_acquire);
        if (seen == sequence) {
            answeredPeriods_.fetch_add(1, std::memory_order_relaxed);
            framesSinceAnswer_.store(0, std::memory_order_relaxed);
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
}

void HostHandOver::close() {
    header_.closing.store(1, std::memory_order_release);
    // A new sequence number, so that a child about to sleep on the old one does not.
    header_.request.fetch_add(1, std::memory_order_release);
    futexWake(header_.request);
}

}  // namespace isolation
