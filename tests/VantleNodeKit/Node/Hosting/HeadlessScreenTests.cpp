#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>

namespace vantle::HeadlessScreenTests {

namespace {

std::string fixture(const std::string& name) {
    std::ifstream file(test::testsPath("fixtures/hosting/") + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Feeds `bytes` in pieces of random length, from single bytes up to a kernel-sized read.
void feedInRandomChunks(HeadlessScreen& screen, const std::string& bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> length(1, 97);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = length(random);
        screen.feed(std::string_view(bytes).substr(at, piece));
        at += piece;
    }
}

// What tmux shows after reading `stream` in a pane of 120 x 40. The pane's line discipline neither turns
// line feeds into line ends nor echoes tmux's own answers to the queries in the stream, so the pane shows
// exactly what the stream draws. Nothing when tmux did not show it within its time limit.
std::optional<std::string> tmuxCapture(const std::string& stream) {
    const test::TemporaryFolder folder;
    const std::string file = (folder / "stream.bin").string();
    std::ofstream(file, std::ios::binary) << stream;
    const std::string tmux = "timeout 10 tmux -f /dev/null -S " + (folder / "tmux").string();
    const std::string pane = "stty -opost -echo; cat " + file + "; " + tmux + " wait-for -S shown; sleep 10";
    if (std::system((tmux + " new-session -d -x 120 -y 40 '" + pane + "'").c_str()) != 0)
        return std::nullopt;
    std::optional<std::string> captured;
    if (std::system((tmux + " wait-for shown").c_str()) == 0) {
        if (FILE* output = ::popen((tmux + " capture-pane -p").c_str(), "r")) {
            captured.emplace();
            char buffer[4096];
            while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, output))
                captured->append(buffer, count);
            if (::pclose(output) != 0)
                captured.reset();
        }
    }
    [[maybe_unused]] const int ended = std::system((tmux + " kill-server").c_str());
    return captured;
}

struct Recording {
    std::string name;
};

} // namespace

class HeadlessScreenRecording : public testing::TestWithParam<Recording> {};

// Each .txt is what tmux shows after reading the .bin at 120 x 40, and tmux is asked again here.
TEST_P(HeadlessScreenRecording, ShowsTheSameRowsAsAReferenceTerminal) {
    const std::string stream = fixture(GetParam().name + ".bin");
    const std::vector<std::string> expected = splitLines(fixture(GetParam().name + ".txt"));
    ASSERT_EQ(expected.size(), 40u);
    const auto shownByTmux = tmuxCapture(stream);
    ASSERT_TRUE(shownByTmux.has_value()) << "tmux did not show the stream";
    EXPECT_EQ(splitLines(*shownByTmux), expected);

    HeadlessScreen whole(120, 40);
    whole.feed(stream);
    EXPECT_EQ(whole.lines(), expected);

    for (unsigned seed = 1; seed <= 5; ++seed) {
        HeadlessScreen chunked(120, 40);
        feedInRandomChunks(chunked, stream, seed);
        EXPECT_EQ(chunked.lines(), expected) << "seed " << seed;
    }
}

// The real claude's screens, and bash's and vim's. Some are one step of a session (a dialog, an answer),
// drawn here on a blank screen by both terminals alike.
INSTANTIATE_TEST_SUITE_P(
    Recordings, HeadlessScreenRecording,
    testing::Values(Recording{"claude-startup-trust-dialog"}, Recording{"claude-startup-trusted-idle"},
                    Recording{"claude-first-run-idle-with-notices"},
                    Recording{"claude-first-run-api-key-dialog"}, Recording{"claude-idle-after-trust"},
                    Recording{"claude-permission-dialog-bash"}, Recording{"claude-question-dialog"},
                    Recording{"claude-interrupted-answer"}, Recording{"claude-auto-mode-approval-dialog"},
                    Recording{"claude-text-session-full"}, Recording{"ls-colour"}, Recording{"vim-start"}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(HeadlessScreen, RowsAreTextWithBlankCellsAsSpaces) {
    HeadlessScreen screen(20, 5);
    EXPECT_EQ(screen.lines(), std::vector<std::string>(5, ""));
    screen.feed("a\x1b[6Gb   \r\n한글x\r\n\x1b[3Gc\te");
    const std::vector<std::string> lines = screen.lines();
    EXPECT_EQ(lines[0], "a    b");
    EXPECT_EQ(lines[1], "한글x");
    EXPECT_EQ(lines[2], "  c     e");
    EXPECT_EQ(lines[4], "");
}

TEST(HeadlessScreen, AnswersTheQueriesProgramsSendAtStart) {
    struct Query {
        const char* name;
        std::string bytes;
        std::string answer;
    };
    // bash and dash send none; vim asks for the cursor, the secondary attributes and the
    // colours; claude for the primary attributes, private modes and the background.
    const std::vector<Query> table{
        {"primary device attributes", "\x1b[c", "\x1b[?1;2c"},
        {"secondary device attributes", "\x1b[>c", "\x1b[>0;100;0c"},
        {"cursor position", "ab\x1b[6n", "\x1b[1;3R"},
        {"private mode", "\x1b[?2004$p", "\x1b[?2004;2$y"},
        {"background colour", "\x1b]11;?\x07", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
        {"foreground colour", "\x1b]10;?\x1b\\", "\x1b]10;rgb:f0f0/f0f0/f0f0\x1b\\"},
    };
    for (const Query& query : table) {
        SCOPED_TRACE(query.name);
        for (std::size_t split = 0; split < query.bytes.size(); ++split) {
            HeadlessScreen screen(80, 24);
            std::string answers;
            screen.setReply([&](std::string_view bytes) { answers.append(bytes); });
            screen.feed(query.bytes.substr(0, split));
            screen.feed(query.bytes.substr(split));
            EXPECT_EQ(answers, query.answer) << "split at " << split;
        }
    }
}

TEST(HeadlessScreen, ResizeKeepsRowsThatScrolledOff) {
    HeadlessScreen screen(20, 3);
    screen.feed("one\r\ntwo\r\nthree\r\nfour");
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"two", "three", "four"}));
    screen.resize(30, 5);
    EXPECT_EQ(screen.size(), (TerminalSize{30, 5}));
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"one", "two", "three", "four", ""}));
}

// Each of these once took the node down or had libvterm read or write outside its memory.
TEST(HeadlessScreen, OutputAndResizesThatOnceBrokeTheTerminalLeaveItWorking) {
    struct Case {
        const char* name;
        int cols;
        int rows;
        std::string before;
        TerminalSize resized;
        std::string after;
        std::vector<std::string> shown;
    };
    const std::string koreanLine = [] {
        std::string line;
        for (int i = 0; i < 30; ++i)
            line += "한";
        return line + "\r\n";
    }();
    const std::vector<Case> table{
        {"seventeen parameters of a control sequence", 20, 3, "\x1b[" + std::string(40, ';') + "mok", {20, 3},
         "!", {"ok!", "", ""}},
        // The eleventh character keeps its first cell, as a narrower screen keeps it.
        {"wide characters scrolled off, then narrower and taller", 60, 2, koreanLine + koreanLine + "end",
         {21, 4}, "", {"한한한한한한한한한한한", "한한한한한한한한한한한", "end", ""}},
        {"a scrolling region below the new bottom row", 20, 10, "\x1b[7;10r\x1b[9;1Hlow", {20, 5}, "\r\nnext",
         {"", "", "", "low", "next"}},
        {"the cursor above written rows when rows go", 20, 10, "\x1b[10;1Hbottom\x1b[1;1Htop", {20, 5},
         "!", {"top!", "", "", "", ""}},
        {"a cursor saved below the new bottom row, restored", 20, 10, "\x1b[9;15H\x1b" "7", {20, 5},
         "\x1b" "8x", {"", "", "", "", "              x"}},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        HeadlessScreen screen(test.cols, test.rows);
        screen.feed(test.before);
        screen.resize(test.resized.cols, test.resized.rows);
        screen.feed(test.after);
        EXPECT_EQ(screen.lines(), test.shown);
    }
}

// A resize forgets the scrolling margins, as xterm's does; the same size again is no resize, and the
// program, which hears of none, would not set its margins again.
TEST(HeadlessScreen, TheSameSizeAgainKeepsTheScrollingRegion) {
    HeadlessScreen screen(20, 5);
    screen.feed("top\x1b[2;3r\x1b[2;1Hone\r\ntwo");
    screen.resize(20, 5);
    screen.feed("\r\nthree");
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"top", "two", "three", "", ""}));
}

// Megabytes of output in one piece, as a replay or a test hands over, take no more of the stack than a
// terminal's read does.
TEST(HeadlessScreen, AFeedOfMegabytesAtOnceShowsItsEnd) {
    HeadlessScreen screen(20, 3);
    std::string bytes;
    for (int line = 0; bytes.size() < 4 * 1024 * 1024; ++line)
        bytes += "line " + std::to_string(line) + "\r\n";
    bytes += "끝";
    screen.feed(bytes);
    const std::vector<std::string> lines = screen.lines();
    EXPECT_TRUE(lines[0].starts_with("line ")) << lines[0];
    EXPECT_EQ(lines[2], "끝");
}

TEST(HeadlessScreen, RestartShowsOnlyTheRecentBytes) {
    HeadlessScreen screen(20, 3);
    screen.feed("\x1b[?1049hold");
    screen.restart("new");
    EXPECT_EQ(screen.lines(), (std::vector<std::string>{"new", "", ""}));
}

TEST(HeadlessScreen, EnvironmentNamesTheTerminal) {
    const std::vector<std::string> entries = HeadlessScreen::environment();
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 3),
              (std::vector<std::string>{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8"}));
}

} // namespace vantle::HeadlessScreenTests
