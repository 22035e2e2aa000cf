/*
 * Moves a deadline forward by one limit for each full piece taken, then checks the clock against
 * it.
 */
#include "Platform/SendPace.h"

#include <algorithm>

namespace vantle {

SendPace::SendPace(std::chrono::milliseconds limit, std::size_t piece, std::uint64_t taken,
                   Clock::time_point now)
    : limit_(limit), piece_(piece), counted_(taken), due_(now + limit) {}

bool SendPace::kept(std::uint64_t taken, Clock::time_point now) {
    while (taken >= counted_ + piece_) {
        counted_ += piece_;
        // With limit 10 s, due 18 s and now 3 s, 28 s is cut to 23 s.
        due_ = std::min(due_ + limit_, now + 2 * limit_);
    }
    return now < due_;
}

} // namespace vantle
