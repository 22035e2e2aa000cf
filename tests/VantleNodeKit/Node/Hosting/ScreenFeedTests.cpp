#include "VantleNodeKit/Node/Hosting/ByteRing.h"
#include "VantleNodeKit/Node/Hosting/ScreenFeed.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantle::ScreenFeedTests {

namespace {

using namespace std::chrono_literals;

// A screen fed through a feed, with the record of all output that its owner keeps beside it.
struct FedScreen {
    FedScreen() = default;
    explicit FedScreen(ScreenFeed::Pacing pacing) : feed(screen, pacing) {}

    HeadlessScreen screen{120, 40};
    ScreenFeed feed{screen};
    ByteRing record{ScreenFeed::restartBytes};

    void output(std::string_view bytes) {
        record.append(bytes);
        feed.push(bytes, [&] { return record.tail(ScreenFeed::restartBytes); });
    }

    // More than `bytes` in one piece, ending with "line 1" to "line 4" above the cursor's row. More than
    // the feed lets wait makes the screen start again from the newest output.
    void flood(std::size_t bytes = ScreenFeed::backlogLimit) {
        std::string flooding;
        for (int line = 0; flooding.size() <= bytes || line % 5 != 0; ++line)
            flooding += "\x1b[33mline " + std::to_string(line % 5) + "\x1b[0m 한글 0123456789\r\n";
        output(flooding);
    }
};

// The screen's last five rows.
std::vector<std::string> bottom(const HeadlessScreen& screen) {
    const std::vector<std::string> lines = screen.lines();
    return {lines.end() - 5, lines.end()};
}

const std::vector<std::string> floodsEnd{"line 1 한글 0123456789", "line 2 한글 0123456789",
                                         "line 3 한글 0123456789", "line 4 한글 0123456789", ""};

} // namespace

TEST(ScreenFeed, AScreenThatFellBehindAFloodShowsItsEnd) {
    for (const std::size_t bytes : {ScreenFeed::floodBytes, ScreenFeed::backlogLimit}) {
        SCOPED_TRACE(bytes);
        FedScreen fed;
        fed.flood(bytes);
        ASSERT_TRUE(fed.feed.settle(30s));
        EXPECT_EQ(bottom(fed.screen), floodsEnd);
    }
}

// While a flood goes on the screen waits for the output to pause, so that it takes no core from the
// program or from the shell that prints the prompt after an interrupt; what one read of the terminal
// brings is shown at once.
TEST(ScreenFeed, AFloodWaitsForTheOutputToPauseWhereLessIsShownAtOnce) {
    FedScreen fed(ScreenFeed::Pacing{.quiet = 1h, .longest = 1h});
    fed.output("prompt$ ");
    ASSERT_TRUE(fed.feed.settle(30s));
    EXPECT_EQ(fed.screen.lines().front(), "prompt$");

    fed.flood(ScreenFeed::floodBytes);
    EXPECT_FALSE(fed.feed.settle(100ms));
    EXPECT_EQ(fed.screen.lines().front(), "prompt$");
}

// Output that never pauses for long after a flood, such as a progress line redrawn all the time, does
// not keep the screen behind.
TEST(ScreenFeed, OutputTricklingInAfterAFloodDoesNotHoldTheScreenBack) {
    FedScreen fed;
    fed.flood();
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (int tick = 0; std::chrono::steady_clock::now() < until; ++tick) {
        fed.output("\rtick " + std::to_string(tick % 10));
        std::vector<std::string> lines = bottom(fed.screen);
        if (lines.back().starts_with("tick ")) {
            lines.back() = "";
            EXPECT_EQ(lines, floodsEnd);
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "the screen never caught up";
}

} // namespace vantle::ScreenFeedTests
