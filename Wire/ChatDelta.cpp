/*
 * Computes and applies changes to a segment list as a kept prefix, a new tail and a total length.
 */
#include "Wire/ChatDelta.h"

#include <algorithm>

namespace vantle {

std::optional<ChatDelta> ChatDelta::between(const std::vector<WireSegment>& previous,
                                            const std::vector<WireSegment>& next) {
    auto [previousEnd, nextEnd] = std::mismatch(previous.begin(), previous.end(), next.begin(), next.end());
    if (previousEnd == previous.end() && nextEnd == next.end())
        return std::nullopt;
    // From [A, B, C] to [A, X] gives from 1, segments [X] and total 2. A list that only got
    // shorter gives an empty tail.
    return ChatDelta{nextEnd - next.begin(), std::vector<WireSegment>(nextEnd, next.end()),
                     static_cast<std::int64_t>(next.size())};
}

ChatDelta ChatDelta::whole(const std::vector<WireSegment>& segments) {
    return ChatDelta{0, segments, static_cast<std::int64_t>(segments.size())};
}

std::vector<WireSegment> ChatDelta::applied(const std::vector<WireSegment>& held) const {
    // Limited before the cast, as a negative index would become a huge unsigned one.
    auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(from, 0, std::ssize(held)));
    std::vector<WireSegment> result(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(kept));
    result.insert(result.end(), segments.begin(), segments.end());
    // The minimum means this only shortens, never pads with empty segments.
    result.resize(std::min(result.size(), static_cast<std::size_t>(std::max<std::int64_t>(total, 0))));
    return result;
}

} // namespace vantle
