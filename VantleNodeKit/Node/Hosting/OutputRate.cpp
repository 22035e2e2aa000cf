/*
 * Estimates a recent output rate from byte counts kept in a ring of time slots. `record` adds to
 * the slot of the current time, and `timeToWrite` scales the window by the sum that `bytesWithin`
 * finds.
 */
#include "VantleNodeKit/Node/Hosting/OutputRate.h"

#include <algorithm>

namespace vantle {

// At least one clock tick, because `slotAt` divides by the slot length.
OutputRate::OutputRate(Clock::duration window)
    : window(window), slotLength(std::max<Clock::duration>(window / slotCount, Clock::duration(1))) {}

void OutputRate::record(std::size_t bytes, Clock::time_point now) {
    const std::int64_t number = slotAt(now);
    Slot& slot = slots[static_cast<std::size_t>(number) % slotCount];
    // Slots 9 and 17 share index 1: the later one replaces the old count instead of adding to it.
    if (slot.number != number)
        slot = Slot{number, 0};
    slot.bytes += bytes;
}

std::size_t OutputRate::bytesWithin(Clock::time_point now) const {
    const std::int64_t newest = slotAt(now);
    std::size_t bytes = 0;
    for (const Slot& slot : slots) {
        // With newest 20, slots 13 to 20 count; stale slots and those never used fall outside.
        if (slot.number > newest - static_cast<std::int64_t>(slotCount) && slot.number <= newest)
            bytes += slot.bytes;
    }
    return bytes;
}

std::optional<OutputRate::Clock::duration> OutputRate::timeToWrite(std::size_t bytes, Clock::time_point now) const {
    const std::size_t written = bytesWithin(now);
    if (written == 0)
        return std::nullopt;
    // 300 bytes against 100 written gives 3 windows.
    const double windows = static_cast<double>(bytes) / static_cast<double>(written);
    return std::chrono::duration_cast<Clock::duration>(window * windows);
}

std::int64_t OutputRate::slotAt(Clock::time_point now) const {
    return now.time_since_epoch() / slotLength;
}

} // namespace vantle
