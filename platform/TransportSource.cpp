#include "platform/TransportSource.h"

#include "platform/HandOverGate.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<TransportQuery> currentQuery{nullptr};
std::atomic<void*> currentContext{nullptr};
HandOverGate readers;

}  // namespace

void publishTransport(TransportQuery query, void* context) {
    withdrawTransport();
    currentContext.store(context, std::memory_order_seq_cst);
    currentQuery.store(query, std::memory_order_seq_cst);
}

void withdrawTransport() {
    currentQuery.store(nullptr, std::memory_order_seq_cst);
    // A reader inside is in the middle of one query call, which reads the driver's transport
    // and cannot stall. Readers that come later cannot keep the wait going (HandOverGate).
    readers.waitForBoundedPasses();
    currentContext.store(nullptr, std::memory_order_seq_cst);
}

bool queryTransport(TransportPosition& position) {
    const HandOverGate::Inside inside(readers);
    const TransportQuery query = currentQuery.load(std::memory_order_seq_cst);
    return query != nullptr && query(currentContext.load(std::memory_order_seq_cst), position);
}

}  // namespace platform
