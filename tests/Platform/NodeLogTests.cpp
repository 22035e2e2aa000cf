/*
 * Checks the log from the text of a line to the files it ends up in. NodeLog stamps and escapes a
 * message, then hands the line to the LogFile in use, or to standard error while there is none;
 * LogFile appends it and moves the file to a ".1" backup once it passes its limit. The file in use
 * is shared by the whole process, so tests that set one unset it before they read the result.
 */
#include "Platform/NodeLog.h"
#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"
#include "Support/UmaskScope.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantle::NodeLogTests {

using test::modeOf;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

namespace {

// A failed open is recorded as a test failure and answered with null, so the error's text reaches
// the test report.
std::shared_ptr<LogFile> openLog(const std::filesystem::path& path, std::uintmax_t limit) {
    auto file = LogFile::open(path, limit);
    EXPECT_TRUE(file) << file.error().message();
    return file ? *file : nullptr;
}

// What the calls write to standard error.
template <class Calls>
std::string standardErrorOf(Calls calls) {
    TemporaryFolder folder;
    // Redirecting the descriptor itself also catches output that bypasses the C++ streams. The
    // duplicate keeps the real standard error open so that it can be put back.
    const int saved = ::dup(STDERR_FILENO);
    const int capture = ::open((folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    calls();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return readFile(folder / "stderr");
}

} // namespace

TEST(NodeLog, LinesCarryTheUTCTimeInWholeSecondsTheLevelAndTheMessage) {
    // 7999 milliseconds make the time 09:05:07.999; the expected 07 shows that the fraction is cut
    // off, not rounded up to 08.
    const auto time = std::chrono::sys_days(std::chrono::year(2026) / 1 / 31) + std::chrono::hours(9) +
                      std::chrono::minutes(5) + std::chrono::milliseconds(7999);
    EXPECT_EQ(NodeLog::line(time, NodeLog::Level::info, "노드 시작"),
              "2026-01-31T09:05:07Z INFO 노드 시작\n");
    EXPECT_EQ(NodeLog::line(time, NodeLog::Level::error, "a\nb"), "2026-01-31T09:05:07Z ERROR a\\nb\n");
}

TEST(NodeLog, MessagesAreOneLineWithTheirControlCharactersEscaped) {
    const auto time = std::chrono::sys_days(std::chrono::year(2026) / 1 / 31);
    const std::vector<std::pair<std::string, std::string>> table{
        {"기기 '내 폰' 연결", "기기 '내 폰' 연결"},
        {"phone\n2026-12-12T00:00:00Z ERROR forged line", "phone\\n2026-12-12T00:00:00Z ERROR forged line"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[2J\x1b]0;title\x07 \x7f", "\\x1B[2J\\x1B]0;title\\x07 \\x7F"},
        {"next\u0085line\u2028sep\u2029para\u009b", "next\\u{85}line\\u{2028}sep\\u{2029}para\\u{9B}"},
        {"C:\\Users\\폴더 é ⚙️ 🇰🇷", "C:\\Users\\폴더 é ⚙️ 🇰🇷"},
        {"bad \xff\xc3( cut \xe2\x80", "bad \uFFFD\uFFFD( cut \uFFFD"},
        {"overlong \xc0\x8a", "overlong \uFFFD\uFFFD"},
    };
    for (const auto& [message, written] : table)
        EXPECT_EQ(NodeLog::line(time, NodeLog::Level::info, message),
                  "2026-01-31T00:00:00Z INFO " + written + "\n")
            << message;
}

TEST(NodeLog, ADeviceNameCannotForgeALineInTheFile) {
    TemporaryFolder folder;
    NodeLog::use(openLog(folder / "node.log", LogFile::defaultLimit));
    NodeLog::info("기기 짝짓기: phone\n2026-12-12T00:00:00Z ERROR forged line\r\n");
    NodeLog::use(nullptr);
    const auto logged = readFile(folder / "node.log");
    // The one newline is the line's own ending; those in the device name were escaped.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_TRUE(logged.ends_with(" INFO 기기 짝짓기: phone\\n2026-12-12T00:00:00Z ERROR forged line\\r\\n\n"))
        << logged;
}

TEST(NodeLog, GoesToStandardErrorUntilAFileIsInUse) {
    TemporaryFolder folder;
    const auto written = standardErrorOf([&] {
        NodeLog::info("before");
        NodeLog::use(openLog(folder / "node.log", LogFile::defaultLimit));
        NodeLog::error("after");
        NodeLog::use(nullptr);
    });
    // The time varies but its width does not, so the length proves that "after" did not reach
    // standard error as well.
    ASSERT_EQ(written.size(), std::string("2026-01-31T09:05:07Z INFO before\n").size()) << written;
    EXPECT_EQ(written.substr(10, 1), "T");
    // Date and time up to the seconds take 19 characters, which puts the 'Z' at index 19.
    EXPECT_EQ(written.substr(19), "Z INFO before\n");
    const auto logged = readFile(folder / "node.log");
    EXPECT_TRUE(logged.ends_with("Z ERROR after\n")) << logged;
}

TEST(LogFile, RollsOverIntoOneBackupOncePastItsLimit) {
    TemporaryFolder folder;
    const auto path = folder / "node.log", backup = folder / "node.log.1";

    writeFile(path, std::string(101, 'o'));
    auto log = openLog(path, 100);
    EXPECT_EQ(readFile(backup), std::string(101, 'o')) << "a file already too large rolls over at once";
    EXPECT_EQ(readFile(path), "");

    log->write(std::string(99, 'a'));
    // 99 + 1 bytes reach the limit of 100 without passing it.
    log->write("b");
    EXPECT_EQ(readFile(path), std::string(99, 'a') + "b") << "exactly the limit stays";
    // The five bytes are appended first, making 105, and then the whole file moves, so a line is
    // not divided between two files.
    log->write("line\n");
    EXPECT_EQ(readFile(backup), std::string(99, 'a') + "bline\n")
        << "the line that passed the limit is the last";
    EXPECT_EQ(readFile(path), "");

    // A single write beyond the limit is kept whole as well, and replaces the earlier backup.
    log->write(std::string(101, 'c'));
    EXPECT_EQ(readFile(backup), std::string(101, 'c')) << "only the newest backup is kept";
    log->write("next");
    EXPECT_EQ(readFile(path), "next");
}

TEST(LogFile, CreatesItsFolderAndIsForItsOwnerAlone) {
    // With nothing masked, the modes below are exactly those that LogFile asks for.
    test::UmaskScope mask(000);
    TemporaryFolder folder;
    const auto path = folder / "state/Vantle Node/node.log";
    auto log = openLog(path, LogFile::defaultLimit);
    log->write("x\n");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);

    // A regular file stands where the folder would have to be, so opening must fail.
    writeFile(folder / "plain", "a file");
    EXPECT_FALSE(LogFile::open(folder / "plain/node.log"));
}

TEST(LogFile, LinesFromManyThreadsStayWholeAcrossRollOvers) {
    TemporaryFolder folder;
    const auto path = folder / "node.log";
    // 1600 lines of at least 82 bytes each exceed 4096 bytes many times over, so roll-overs happen
    // while the threads are writing.
    NodeLog::use(openLog(path, 4096));
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread)
        threads.emplace_back([thread] {
            for (int line = 0; line < 200; ++line)
                NodeLog::info("thread " + std::to_string(thread) + " line " + std::to_string(line) +
                              std::string(40, '.'));
        });
    for (auto& thread : threads)
        thread.join();
    NodeLog::use(nullptr);

    // The backup holds the older lines and goes first. Earlier backups have been replaced, so the
    // number of lines left is not fixed and is only required to be above zero.
    std::istringstream lines(readFile(path.string() + ".1") + readFile(path));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Checking both the end and the start of the message catches lines that were cut or mixed.
        ASSERT_TRUE(line.ends_with(std::string(40, '.'))) << line;
        ASSERT_NE(line.find("Z INFO thread "), std::string::npos) << line;
    }
    EXPECT_GT(count, 0);
}

} // namespace vantle::NodeLogTests
