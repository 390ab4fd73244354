/*
 * Sums work time and audio time over the blocks, and closes a period by writing their ratio into a
 * ring that average reads.
 */
#include "engine/LoadMeter.h"

void LoadMeter::addBlock(std::uint32_t elapsedMilliseconds, int frames, float rate) {
    // The negated test turns away a NaN rate too.
    if (!(rate > 0.0f) || frames < 0) return;
    cpuMilliseconds_ += elapsedMilliseconds;
    audioMilliseconds_ = static_cast<float>(frames * 1000.0 / rate + audioMilliseconds_);
    // At 48000 Hz, 480 frames add 10 ms: five blocks reach 50, which is not above the limit, so
    // the sixth closes the period at 60.
    if (audioMilliseconds_ > kPeriodMilliseconds) {
        history_[static_cast<std::size_t>(historyIndex_)].store(
            static_cast<float>(cpuMilliseconds_) / audioMilliseconds_, std::memory_order_relaxed);
        audioMilliseconds_ = 0.0f;
        cpuMilliseconds_ = 0;
        historyIndex_ = (historyIndex_ + 1) % kHistoryLength;
    }
}

float LoadMeter::average() const {
    float sum = 0.0f;
    for (const std::atomic<float>& entry : history_) sum += entry.load(std::memory_order_relaxed);
    return sum / static_cast<float>(kHistoryLength);
}
