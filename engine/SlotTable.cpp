/*
 * Keeps the instances in a table that one thread changes while others walk it. The changing thread
 * works through owned_, the walkers through current_, and both name the same table except in the
 * middle of grow.
 */
#include "engine/SlotTable.h"

SlotTable::Table::Table(std::int32_t entryCount)
    : capacity(entryCount), entries(std::make_unique<std::atomic<Instance*>[]>(static_cast<std::size_t>(entryCount))) {
    // Relaxed is enough here: no other thread can reach the table before its pointer is published.
    for (std::int32_t i = 0; i < capacity; ++i) entries[i].store(nullptr, std::memory_order_relaxed);
}

SlotTable::SlotTable() : owned_(std::make_unique<Table>(kInitialCapacity)) {
    current_.store(owned_.get(), std::memory_order_seq_cst);
}

SlotTable::~SlotTable() = default;

std::int32_t SlotTable::capacity() const { return owned_->capacity; }

Instance* SlotTable::at(std::int32_t slot) const {
    if (slot < 0 || slot >= owned_->capacity) return nullptr;
    return owned_->entries[slot].load(std::memory_order_seq_cst);
}

std::int32_t SlotTable::lowestFree() const {
    for (std::int32_t i = 0; i < owned_->capacity; ++i) {
        if (owned_->entries[i].load(std::memory_order_relaxed) == nullptr) return i;
    }
    return -1;
}

std::unique_ptr<SlotTable::Table> SlotTable::grow() {
    auto bigger = std::make_unique<Table>(owned_->capacity * 2);
    for (std::int32_t i = 0; i < owned_->capacity; ++i) {
        bigger->entries[i].store(owned_->entries[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    // Published whole: the seq_cst store orders every entry written above before it.
    current_.store(bigger.get(), std::memory_order_seq_cst);
    // After the swap, bigger holds the old table: growing from 4 entries returns those 4 and
    // leaves 8 in owned_. Walkers may still be reading the returned one.
    std::swap(owned_, bigger);
    return bigger;
}

// Does no range check: slot must lie within 0 to capacity - 1. An entry above the highest slot is
// not walked until raiseHighestTo has been called.
void SlotTable::set(std::int32_t slot, Instance* instance) {
    owned_->entries[slot].store(instance, std::memory_order_seq_cst);
}

void SlotTable::raiseHighestTo(std::int32_t slot) {
    if (slot > highest_.load(std::memory_order_relaxed)) highest_.store(slot, std::memory_order_seq_cst);
}

// With the highest at 3 and slots 3 and 2 empty, it stops at an occupied 1. Slot 0 is not tested,
// so a highest of 0 may also mean an empty table.
void SlotTable::lowerHighestPastEmptySlots() {
    std::int32_t highest = highest_.load(std::memory_order_relaxed);
    while (highest > 0 && at(highest) == nullptr) --highest;
    highest_.store(highest, std::memory_order_seq_cst);
}
