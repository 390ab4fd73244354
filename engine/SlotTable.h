#pragma once
// The table of instrument instances, indexed by slot. Written by the user-interface thread only;
// walked by the audio and MIDI threads inside a platform::HandOverGate::Inside.
//
// Growing replaces the table: the new one (twice the entries, every instance copied, the upper
// half null) is published with one pointer store, and the old one is handed back to the caller,
// who releases it only after HandOverGate::waitForLeave. A walk still going through the old table
// therefore keeps seeing every instance for the rest of its block. Entries, the table pointer and
// the highest slot are sequentially consistent atomics: the gate's argument needs it, and on the
// machines we run on such loads cost what plain ones do.

#include "platform/RealTime.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Instance;

class SlotTable {
public:
    static constexpr std::int32_t kInitialCapacity = 4;

    // One generation of the table; never resized.
    class Table {
    public:
        explicit Table(std::int32_t entryCount);
        const std::int32_t capacity;
        const std::unique_ptr<std::atomic<Instance*>[]> entries;
    };

    SlotTable();
    ~SlotTable();
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // ---- any thread ----

    // Calls visit(instance) for every occupied slot from 0 to the highest slot, re-reading the
    // highest slot at every step. Allocates nothing and takes no lock.
    template <typename Visit>
    TV_REALTIME void forEachOccupied(Visit&& visit) const {
        const Table* table = current_.load(std::memory_order_seq_cst);
        for (std::int32_t i = 0; i <= highest_.load(std::memory_order_seq_cst) && i < table->capacity; ++i) {
            if (Instance* instance = table->entries[i].load(std::memory_order_seq_cst)) visit(*instance);
        }
    }

    // The same walk from the highest slot down to 0, the highest slot read once at the start.
    template <typename Visit>
    TV_REALTIME void forEachOccupiedDownward(Visit&& visit) const {
        const Table* table = current_.load(std::memory_order_seq_cst);
        const std::int32_t highest = highest_.load(std::memory_order_seq_cst);
        for (std::int32_t i = highest < table->capacity ? highest : table->capacity - 1; i >= 0; --i) {
            if (Instance* instance = table->entries[i].load(std::memory_order_seq_cst)) visit(*instance);
        }
    }

    std::int32_t highestSlot() const { return highest_.load(std::memory_order_seq_cst); }

    // ---- user-interface thread ----

    std::int32_t capacity() const;
    // The instance in `slot`, or null (also for an index outside the table).
    Instance* at(std::int32_t slot) const;
    // The lowest free index, or -1 when every slot is occupied.
    std::int32_t lowestFree() const;
    // Doubles the table and returns the old one, which the caller keeps until no reader can hold
    // it any more. The first slot of the new half is the old capacity.
    std::unique_ptr<Table> grow();
    void set(std::int32_t slot, Instance* instance);
    void clear(std::int32_t slot) { set(slot, nullptr); }
    void raiseHighestTo(std::int32_t slot);
    // After the highest instance left: lowers the highest slot to the highest occupied index, or 0.
    void lowerHighestPastEmptySlots();

private:
    std::atomic<Table*> current_;
    std::unique_ptr<Table> owned_;
    std::atomic<std::int32_t> highest_{0};
};
