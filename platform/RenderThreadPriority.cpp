/*
 * Shares one atomic integer between threads; negative values are stored as 0, so -5 reads back as
 * 0.
 */
#include "platform/RenderThreadPriority.h"

#include <algorithm>
#include <atomic>

namespace platform {
namespace {

std::atomic<int> priority{0};

}  // namespace

int renderThreadPriority() { return priority.load(std::memory_order_acquire); }

void setRenderThreadPriority(int value) { priority.store(std::max(value, 0), std::memory_order_release); }

}  // namespace platform
