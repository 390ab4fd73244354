#include "ReaderGate.h"

bool ReaderGate::flipAndDrain(platform::Deadline deadline) {
    const std::uint32_t old = epoch_.fetch_add(1, std::memory_order_seq_cst) & 1U;
    return platform::waitUntil([&] { return inside_[old].load(std::memory_order_seq_cst) == 0; }, deadline,
                               std::chrono::microseconds(50));
}

bool ReaderGate::waitForReaders(platform::Deadline deadline) {
    // Two flips: a reader that read the epoch before the first flip but counted itself only
    // afterwards sits in the parity that becomes current; the second flip drains that one too.
    return flipAndDrain(deadline) && flipAndDrain(deadline);
}
