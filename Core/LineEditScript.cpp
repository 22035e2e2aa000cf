#include "Core/LineEditScript.h"

#include <cstddef>
#include <limits>
#include <unordered_set>
#include <utility>

namespace vantle {

namespace {

using Ids = std::span<const std::uint32_t>;

// Myers' divide and conquer: find a point that an optimal path passes through by searching from both
// ends at once, then solve the two halves. Only two rows of furthest reaches are ever kept.
class MiddleSnakeSearch {
public:
    MiddleSnakeSearch(Ids a, Ids b, std::vector<bool>& removed, std::vector<bool>& inserted)
        : a(a), b(b), removed(removed), inserted(inserted), forwardRow(a.size() + b.size() + 3),
          backwardRow(a.size() + b.size() + 3) {}

    void compare(std::size_t aLow, std::size_t aHigh, std::size_t bLow, std::size_t bHigh) {
        while (aLow < aHigh && bLow < bHigh && a[aLow] == b[bLow])
            ++aLow, ++bLow;
        while (aLow < aHigh && bLow < bHigh && a[aHigh - 1] == b[bHigh - 1])
            --aHigh, --bHigh;
        if (aLow == aHigh) {
            for (std::size_t y = bLow; y < bHigh; ++y)
                inserted[y] = true;
        } else if (bLow == bHigh) {
            for (std::size_t x = aLow; x < aHigh; ++x)
                removed[x] = true;
        } else {
            // Both ends differ here, so the edit distance is at least 2 and each half is strictly smaller.
            const auto [x, y] = midpoint(a.subspan(aLow, aHigh - aLow), b.subspan(bLow, bHigh - bLow));
            compare(aLow, aLow + x, bLow, bLow + y);
            compare(aLow + x, aHigh, bLow + y, bHigh);
        }
    }

private:
    // A point on a shortest path through the edit graph of two sequences whose first and last elements
    // differ. Diagonal k holds the points with x - y = k; the forward search keeps the furthest x it
    // reached on each diagonal, the backward search the smallest, and they stop where they meet.
    std::pair<std::size_t, std::size_t> midpoint(Ids a, Ids b) {
        const auto n = static_cast<std::ptrdiff_t>(a.size());
        const auto m = static_cast<std::ptrdiff_t>(b.size());
        const std::ptrdiff_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        // Diagonals run from -m to n, with a sentinel on either side.
        std::ptrdiff_t* forward = forwardRow.data() + m + 1;
        std::ptrdiff_t* backward = backwardRow.data() + m + 1;
        constexpr std::ptrdiff_t beyondEnd = std::numeric_limits<std::ptrdiff_t>::max();
        std::ptrdiff_t fMin = 0, fMax = 0, bMin = delta, bMax = delta;
        forward[0] = 0;
        backward[delta] = n;
        for (;;) {
            widen(fMin, fMax, -m, n, forward, -1);
            for (std::ptrdiff_t k = fMax; k >= fMin; k -= 2) {
                const std::ptrdiff_t fromLeft = forward[k - 1], fromAbove = forward[k + 1];
                std::ptrdiff_t x = fromLeft >= fromAbove ? fromLeft + 1 : fromAbove;
                std::ptrdiff_t y = x - k;
                while (x < n && y < m && a[x] == b[y])
                    ++x, ++y;
                forward[k] = x;
                if (odd && bMin <= k && k <= bMax && backward[k] <= x)
                    return {x, y};
            }
            widen(bMin, bMax, -m, n, backward, beyondEnd);
            for (std::ptrdiff_t k = bMax; k >= bMin; k -= 2) {
                const std::ptrdiff_t fromBelow = backward[k - 1], fromRight = backward[k + 1];
                std::ptrdiff_t x = fromBelow < fromRight ? fromBelow : fromRight - 1;
                std::ptrdiff_t y = x - k;
                while (x > 0 && y > 0 && a[x - 1] == b[y - 1])
                    --x, --y;
                backward[k] = x;
                if (!odd && fMin <= k && k <= fMax && x <= forward[k])
                    return {x, y};
            }
        }
    }

    // One more edit reaches one diagonal further on either side, unless the grid ends there; a side
    // that cannot grow steps inwards to keep the parity. New outer neighbours get a sentinel that is
    // never chosen.
    static void widen(std::ptrdiff_t& low, std::ptrdiff_t& high, std::ptrdiff_t lowest,
                      std::ptrdiff_t highest, std::ptrdiff_t* row, std::ptrdiff_t sentinel) {
        if (low > lowest)
            row[--low - 1] = sentinel;
        else
            ++low;
        if (high < highest)
            row[++high + 1] = sentinel;
        else
            --high;
    }

    Ids a, b;
    std::vector<bool>& removed;
    std::vector<bool>& inserted;
    std::vector<std::ptrdiff_t> forwardRow, backwardRow;
};

// The positions of the lines that also occur on the other side. A line found only on one side can be
// in no common subsequence, so it is removed or inserted outright and the search never sees it:
// two unrelated texts cost almost nothing, and the script stays a shortest one.
std::vector<std::uint32_t> positionsShared(Ids lines, Ids other, std::vector<bool>& changed) {
    const std::unordered_set<std::uint32_t> present(other.begin(), other.end());
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (present.contains(lines[i]))
            kept.push_back(static_cast<std::uint32_t>(i));
        else
            changed[i] = true;
    }
    return kept;
}

std::vector<std::uint32_t> idsAt(Ids lines, const std::vector<std::uint32_t>& positions) {
    std::vector<std::uint32_t> ids;
    ids.reserve(positions.size());
    for (std::uint32_t position : positions)
        ids.push_back(lines[position]);
    return ids;
}

} // namespace

LineEditScript LineEditScript::between(Ids oldLines, Ids newLines) {
    LineEditScript script{std::vector<bool>(oldLines.size()), std::vector<bool>(newLines.size())};
    const auto oldKept = positionsShared(oldLines, newLines, script.removed);
    const auto newKept = positionsShared(newLines, oldLines, script.inserted);
    const auto a = idsAt(oldLines, oldKept), b = idsAt(newLines, newKept);

    std::vector<bool> removed(a.size()), inserted(b.size());
    MiddleSnakeSearch(a, b, removed, inserted).compare(0, a.size(), 0, b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (removed[i])
            script.removed[oldKept[i]] = true;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (inserted[i])
            script.inserted[newKept[i]] = true;
    return script;
}

} // namespace vantle
