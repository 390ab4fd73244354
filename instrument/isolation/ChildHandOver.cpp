#include "instrument/isolation/ChildHandOver.h"

#include "instrument/isolation/Futex.h"

#include <algorithm>

namespace isolation {

ChildHandOver::ChildHandOver(const SharedBlock& block)
    : block_(block),
      header_(block.header()),
      maxFrames_(block.layout().maxFrames()),
      maxEvents_(block.layout().maxEvents()),
      answered_(block.header().reply.load(std::memory_order_acquire)) {}

ChildHandOver::Wait ChildHandOver::waitForPeriod(std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const std::uint32_t request = header_.request.load(std::memory_order_acquire);
        if (header_.closing.load(std::memory_order_acquire) != 0) return Wait::Closing;
        if (request != answered_) {
            pending_ = request;
            frames_ = std::min(header_.frames, maxFrames_);
            eventCount_ = std::min(header_.eventCount, maxEvents_);
            return Wait::Period;
        }
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::nanoseconds::zero()) return Wait::TimedOut;
        futexWait(header_.request, request, remaining);
    }
}

void ChildHandOver::answer() {
    answered_ = pending_;
    header_.reply.store(pending_, std::memory_order_release);
    futexWake(header_.reply);
}

}  // namespace isolation
