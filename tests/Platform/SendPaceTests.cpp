#include "Platform/SendPace.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace vantle::SendPaceTests {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds limit = 10s;
constexpr std::uint64_t piece = 64 * 1024;
// How often the peer's progress is looked at, as a writer waiting for room does.
constexpr std::chrono::milliseconds look = limit / 10;

// The first look, in tenths of the limit, at which the peer no longer kept the pace, when that happens
// within `looks` looks; `taken` gives what the peer has taken at a look.
std::optional<int> letGoAt(const std::function<std::uint64_t(int)>& taken, int looks = 1000) {
    const SendPace::Clock::time_point start{};
    SendPace pace(limit, piece, 0, start);
    for (int at = 1; at <= looks; ++at) {
        if (!pace.kept(taken(at), start + at * look))
            return at;
    }
    return std::nullopt;
}

} // namespace

// Bytes written to a peer go out as fast as it takes them; a peer that keeps taking a piece within each
// limit is served however long that lasts, also when its system acknowledges two pieces at once, and one
// that takes less is let go.
TEST(SendPace, ServesAPeerThatTakesAPieceWithinEachLimitAndLetsGoOfOneThatTakesLess) {
    struct Case {
        const char* peer;
        std::function<std::uint64_t(int)> taken; // at a look, counted in tenths of the limit
        std::optional<int> letGoAt;
    };
    const Case cases[] = {
        {"takes nothing", [](int) { return 0; }, 10},
        {"takes a little less than a piece", [](int) { return piece - 1; }, 10},
        {"takes a piece every 9 tenths", [](int at) { return at / 9 * piece; }, std::nullopt},
        {"takes a piece every limit, at once", [](int at) { return at / 10 * piece; }, std::nullopt},
        {"takes a piece every 11 tenths", [](int at) { return at / 11 * piece; }, 10},
        // Over loopback, whose segments are 64 KiB, a reader of a piece every 9 tenths is acknowledged
        // two pieces every 18 tenths, beginning with the two its window held.
        {"is acknowledged two pieces every 18 tenths", [](int at) { return (at / 18 + 1) * 2 * piece; },
         std::nullopt},
        {"is acknowledged two pieces every 22 tenths", [](int at) { return (at / 22 + 1) * 2 * piece; },
         1 + 20},
        // Taking fast lends one limit at most: a reader that stops is let go within two of its last piece.
        {"takes 100 pieces at once, then nothing", [](int) { return 100 * piece; }, 1 + 20},
        {"takes a piece every 5 tenths up to 50, then nothing",
         [](int at) { return std::min(at / 5, 50) * piece; }, 250 + 20},
        {"trickles a kibibyte each tenth", [](int at) { return at * std::uint64_t{1024}; }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peer);
        EXPECT_EQ(letGoAt(c.taken), c.letGoAt);
    }
}

// Judging begins where the pace does: what the peer took before does not count.
TEST(SendPace, CountsOnlyWhatIsTakenAfterItBegins) {
    const SendPace::Clock::time_point start{};
    SendPace pace(limit, piece, 5 * piece + 100, start);
    EXPECT_EQ(pace.due(), start + limit);
    EXPECT_TRUE(pace.kept(6 * piece, start + 5s));
    EXPECT_EQ(pace.due(), start + limit);
    EXPECT_TRUE(pace.kept(6 * piece + 100, start + 6s));
    EXPECT_EQ(pace.due(), start + 2 * limit);
}

} // namespace vantle::SendPaceTests
