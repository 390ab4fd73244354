#include "platform/TransportSource.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {

std::atomic<TransportQuery> currentQuery{nullptr};
std::atomic<void*> currentContext{nullptr};
std::atomic<int> readersInside{0};

}  // namespace

void publishTransport(TransportQuery query, void* context) {
    withdrawTransport();
    currentContext.store(context, std::memory_order_seq_cst);
    currentQuery.store(query, std::memory_order_seq_cst);
}

void withdrawTransport() {
    currentQuery.store(nullptr, std::memory_order_seq_cst);
    // A reader inside is in the middle of one query call: it leaves in microseconds.
    while (readersInside.load(std::memory_order_seq_cst) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    currentContext.store(nullptr, std::memory_order_seq_cst);
}

bool queryTransport(TransportPosition& position) {
    readersInside.fetch_add(1, std::memory_order_seq_cst);
    const TransportQuery query = currentQuery.load(std::memory_order_seq_cst);
    const bool answered = query != nullptr && query(currentContext.load(std::memory_order_seq_cst), position);
    readersInside.fetch_sub(1, std::memory_order_seq_cst);
    return answered;
}

}  // namespace platform
