#include "VantleNodeKit/Node/Hosting/ByteRing.h"
#include "VantleNodeKit/Node/Hosting/ScreenFeed.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantle {

namespace {

using namespace std::chrono_literals;

// A screen fed through a feed, with the record of all output that its owner keeps beside it.
struct FedScreen {
    HeadlessScreen screen{120, 40};
    ScreenFeed feed{screen};
    ByteRing record{ScreenFeed::restartBytes};

    void output(std::string_view bytes) {
        record.append(bytes);
        feed.push(bytes, [&] { return record.tail(ScreenFeed::restartBytes); });
    }

    // More than the feed lets wait, in one piece, so that the screen must start again from the newest
    // output; it ends with "line 1" to "line 4" above the cursor's row.
    void flood() {
        std::string bytes;
        for (int line = 0; bytes.size() <= ScreenFeed::backlogLimit || line % 5 != 0; ++line)
            bytes += "\x1b[33mline " + std::to_string(line % 5) + "\x1b[0m 한글 0123456789\r\n";
        output(bytes);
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
    FedScreen fed;
    fed.flood();
    ASSERT_TRUE(fed.feed.settle(30s));
    EXPECT_EQ(bottom(fed.screen), floodsEnd);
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

} // namespace vantle
