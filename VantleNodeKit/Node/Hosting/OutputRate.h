#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace vantle {

// How much a terminal wrote over the last stretch of time (its window): the measure of how far behind a
// device may fall before it is really behind. Counted in slots of an eighth of the window, so it covers
// between seven eighths of the window and the whole of it, and costs the same however fast output comes.
// No lock of its own: the owner guards it.
class OutputRate {
public:
    using Clock = std::chrono::steady_clock;

    explicit OutputRate(Clock::duration window);

    void record(std::size_t bytes, Clock::time_point now);
    // The bytes recorded within the window that ends `now`.
    std::size_t bytesWithin(Clock::time_point now) const;
    // How long the terminal took, at that rate, to write `bytes`; nothing when it wrote nothing lately.
    std::optional<Clock::duration> timeToWrite(std::size_t bytes, Clock::time_point now) const;

private:
    static constexpr std::size_t slotCount = 8;
    struct Slot {
        std::int64_t number = std::numeric_limits<std::int64_t>::min(); // which stretch of time it counts
        std::size_t bytes = 0;
    };

    std::int64_t slotAt(Clock::time_point now) const;

    const Clock::duration window;
    const Clock::duration slotLength;
    std::array<Slot, slotCount> slots{};
};

} // namespace vantle
