#include "ReaderGate.h"

#include <chrono>
#include <thread>

void ReaderGate::flipAndDrain() {
    const std::uint32_t old = epoch_.fetch_add(1, std::memory_order_seq_cst) & 1U;
    // A short sleep: the calls waited for last one audio block at most, and the UI thread must
    // not spin a core the driver's thread may need.
    while (inside_[old].load(std::memory_order_seq_cst) != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void ReaderGate::waitForReaders() {
    // Two flips: a reader that read the epoch before the first flip but counted itself only
    // afterwards sits in the parity that becomes current; the second flip drains that one too.
    flipAndDrain();
    flipAndDrain();
}
