/*
 * Calls the command dispatcher in-process and checks what it reads from arguments, what its usage
 * text says and how it exits. The reading tests cover named options, the port and plain integers
 * as pure functions of their input. The usage tests pass in a made-up environment and split the
 * text into lines, so they address a line by its index; adding or moving a usage line shifts those
 * indexes in several tests at once. The tests of the entry point capture standard output around
 * each call and compare it with the usage text built from the real process environment.
 */
#include "Platform/ProcessEnvironment.h"
#include "Support/PerSystem.h"
#include "VantleNodeKit/CommandLine/CommandDispatcher.h"

#include <gtest/gtest.h>

namespace vantle::CommandDispatcherTests {

namespace {

using Arguments = CommandDispatcher::Arguments;
using test::PerSystem;

// Blank lines are kept, and whatever follows the last newline is a line too: "a\n\nb" gives "a",
// "" and "b", while a text ending in a newline gains an extra empty line. The line count and
// indexes used below depend on this.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The condition both finds the next newline and stores it in end; the step then moves start
    // past it, so the newline itself lands in no line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace

TEST(CommandDispatcher, FlagsTakeTheNextWholeArgumentWhateverItIs) {
    // The second "--root" counts twice: it is the value of the first and also a flag whose value
    // is "x". The last one has nothing after it and adds no value, which leaves "--root" and "x".
    // A reader that skipped over consumed values would lose "x".
    const Arguments arguments{"run", "--root", "--root", "x", "--port=9000", "--web", "w", "--root"};
    EXPECT_EQ(CommandDispatcher::option("--root", arguments), "--root");
    EXPECT_EQ(CommandDispatcher::options("--root", arguments), (std::vector<std::string>{"--root", "x"}));
    EXPECT_EQ(CommandDispatcher::option("--web", arguments), "w");
    // "--port=9000" is a single word that differs from "--port", so the joined form sets nothing.
    EXPECT_EQ(CommandDispatcher::option("--port", arguments), std::nullopt);
    EXPECT_EQ(CommandDispatcher::option("--Web", arguments), std::nullopt);
    EXPECT_EQ(CommandDispatcher::option("--listen", Arguments{"run", "--listen"}), std::nullopt);
    EXPECT_TRUE(CommandDispatcher::options("--root", Arguments{"run", "--root"}).empty());
}

TEST(CommandDispatcher, PortIsAnUnsignedSixteenBitNumberElseTheDefault) {
    // A number out of range falls back to 7780 instead of being clamped or wrapped: 65536 would
    // wrap to 0, which is itself an accepted port. A leading plus or zero is fine, a leading blank
    // or trailing letter is not, and the first of two ports wins.
    const std::vector<std::pair<std::vector<std::string>, std::uint16_t>> cases{
        {{"run"}, 7780},
        {{"run", "--port"}, 7780},
        {{"run", "--port", "9000"}, 9000},
        {{"run", "--port", "0"}, 0},
        {{"run", "--port", "65535"}, 65535},
        {{"run", "--port", "+80"}, 80},
        {{"run", "--port", "080"}, 80},
        {{"run", "--port", "65536"}, 7780},
        {{"run", "--port", "99999"}, 7780},
        {{"run", "--port", "x"}, 7780},
        {{"run", "--port", "-1"}, 7780},
        {{"run", "--port", " 80"}, 7780},
        {{"run", "--port", "80x"}, 7780},
        {{"run", "--port", ""}, 7780},
        {{"run", "--port", "9000", "--port", "9001"}, 9000},
    };
    for (const auto& [arguments, port] : cases) {
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(CommandDispatcher::port(arguments), port);
    }
}

TEST(CommandDispatcher, UsageHasItsThirtySixLinesIndentedByKind) {
    // A fixed HOME keeps the text independent of the machine the test runs on, since the log path
    // in it comes from the environment.
    const std::string usage = CommandDispatcher::usage({{"HOME", "/home/user"}});
    EXPECT_FALSE(usage.ends_with('\n'));
    const auto lines = linesOf(usage);
    ASSERT_EQ(lines.size(), 36u);
    EXPECT_EQ(lines[0], "사용법:");
    EXPECT_EQ(lines[32], "      로그인 때 켜지지 않게 하고 켜 둔 노드를 끈다");
    EXPECT_EQ(lines[33], "  vantle-node version");
    EXPECT_EQ(lines[34], "");
    EXPECT_TRUE(lines[35].starts_with("환경 변수: VANTLE_NODE_DIR(데이터 폴더)"));
    for (std::size_t index = 1; index < 34; ++index) {
        SCOPED_TRACE(lines[index]);
        const bool command = lines[index].starts_with("  vantle-node ");
        EXPECT_TRUE(command || (lines[index].starts_with("      ") && lines[index][6] != ' '));
    }
}

// The lines that speak of the folders and the start at login say where each system has them.
TEST(CommandDispatcher, UsageSpeaksOfTheFoldersAndTheLoginStartOfTheSystemItRunsOn) {
    // Each case holds a line index and two texts, Linux first; here() picks the one for the system
    // under test.
    const std::vector<std::pair<std::size_t, PerSystem<std::string>>> cases{
        {5,
         {"      화면이 고를 수 있는 폴더는 홈과 / 이고, --root로 더한다",
          "      화면이 고를 수 있는 폴더는 홈과 이 PC의 고정 드라이브(Windows)·외장 디스크(macOS)이고, "
          "--root로 "
          "더한다"}},
        {6, {"      (예: --root /mnt/자료 네트워크 폴더)", "      (예: --root \\\\nas\\자료 네트워크 폴더)"}},
        {24,
         {"      그 뒤 다른 기기에서 \"화면 보기\"를 누르면 노드가 대신 인증해 비밀번호 없이 열린다",
          "      그 뒤 다른 기기에서 \"화면 보기\"를 누르면 노드가 대신 인증해 비밀번호 없이 열린다 (Windows "
          "설치 "
          "프로그램은 자동)"}},
        {28,
         {"  vantle-node install [run과 같은 옵션]",
          "  vantle-node install [run과 같은 옵션]   (macOS, Windows)"}},
        {29,
         {"      로그인할 때 노드가 창 없이 켜지게 하고 지금도 켠다 (~/.config/autostart의 자동 시작 항목).",
          "      로그인할 때 노드가 창 없이 켜지게 하고 지금도 켠다 (macOS LaunchAgent, Windows 사용자 시작 "
          "프로그램)."}},
    };
    const auto lines = linesOf(CommandDispatcher::usage({{"HOME", "/home/user"}}));
    for (const auto& [index, line] : cases)
        EXPECT_EQ(lines.at(index), line.here());
}

// The log file is named where `run --log` writes it, the state folder as the environment gives it.
// Each environment holds both systems' variables; each system reads its own.
TEST(CommandDispatcher, UsageNamesTheLogFileWhereThisEnvironmentPutsIt) {
    // A state folder named outright wins over the one derived from the home folder: with
    // XDG_STATE_HOME at /srv/state, HOME no longer matters on Linux, and LOCALAPPDATA does the
    // same on Windows.
    const std::vector<std::pair<std::map<std::string, std::string>, PerSystem<std::string>>> cases{
        {{{"HOME", "/home/user"}, {"USERPROFILE", "C:\\Users\\a"}},
         {"/home/user/.local/state/Vantle Node/node.log",
          "C:\\Users\\a\\AppData\\Local\\Vantle Node\\node.log"}},
        {{{"HOME", "/home/user"}, {"XDG_STATE_HOME", "/srv/state"}, {"LOCALAPPDATA", "D:\\L"}},
         {"/srv/state/Vantle Node/node.log", "D:\\L\\Vantle Node\\node.log"}},
        {{{"HOME", "/home/user"},
          {"XDG_STATE_HOME", ""},
          {"USERPROFILE", "C:\\Users\\a"},
          {"LOCALAPPDATA", ""}},
         {"/home/user/.local/state/Vantle Node/node.log",
          "C:\\Users\\a\\AppData\\Local\\Vantle Node\\node.log"}},
    };
    for (const auto& [environment, log] : cases) {
        SCOPED_TRACE(log.here());
        EXPECT_EQ(linesOf(CommandDispatcher::usage(environment))[4],
                  "      --log면 로그를 파일(" + log.here() + ", 1MB씩 돌려 씀)에 쓴다");
    }
}

TEST(CommandDispatcher, AnswersWithoutACommandAndRefusesUnknownOnes) {
    // main reads the real environment, so the expected text must be built from it as well; a
    // made-up HOME could name another log file.
    const std::string usage = CommandDispatcher::usage(ProcessEnvironment::current());
    testing::internal::CaptureStdout();
    EXPECT_EQ(CommandDispatcher::main({}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), usage + "\n");

    // Command names are case-sensitive, and options ahead of the command are not skipped: in the
    // last case "--port" itself is taken as the command. All three print the same usage as no
    // command at all, but exit with 2 instead of 0.
    for (const Arguments& unknown : {Arguments{"help"}, Arguments{"Version"}, Arguments{"--port", "9000"}}) {
        // Reading the captured text ends the capture, so each round has to start a new one before
        // calling main.
        testing::internal::CaptureStdout();
        EXPECT_EQ(CommandDispatcher::main(unknown), 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), usage + "\n");
    }
}

// The login command puts the environment it carries ahead of the command.
TEST(CommandDispatcher, TheCommandFollowsTheCarriedEnvironmentPairs) {
    // Each "--env" is skipped together with the word after it, even when that word has no name
    // before its "=", and "version" is then found as the command.
    testing::internal::CaptureStdout();
    EXPECT_EQ(CommandDispatcher::main({"--env", "=not-a-pair", "--env", "=x", "version"}), 0);
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("vantle-node "));

    // Nothing usable is left after the pairs here: no word at all, an "--env" lacking its value,
    // or a stray option. That is refused with 2, unlike a wholly empty command line, which exits
    // with 0.
    for (const Arguments& unknown :
         {Arguments{"--env", "=x"}, Arguments{"--env"}, Arguments{"--env", "=x", "--port"}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(CommandDispatcher::main(unknown), 2);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  CommandDispatcher::usage(ProcessEnvironment::current()) + "\n");
    }
}

TEST(CommandDispatcher, IntegersAreDigitsAfterAnOptionalSignAndFitInSixtyFourBits) {
    // The lowest value parses although its digits alone, 9223372036854775808, are one above the
    // maximum, so the sign has to take part in the range check. The same digits without the minus
    // give no value rather than a wrapped one. Leading zeros stay decimal, and only one sign is
    // allowed.
    const std::pair<std::string_view, std::optional<long long>> cases[] = {
        {"5900", 5900},
        {"+80", 80},
        {"-0", 0},
        {"080", 80},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {" 80", std::nullopt},
        {"80x", std::nullopt},
        {"+-1", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CommandDispatcher::integer(text), value) << text;
}

} // namespace vantle::CommandDispatcherTests
