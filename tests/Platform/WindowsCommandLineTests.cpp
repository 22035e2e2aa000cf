/*
 * Checks how arguments become one Windows command line and how variables become one environment
 * block. Fixed cases pin the quoted text. A randomised round trip then hands what make() builds to
 * splitArguments, a small splitter written here from the C runtime's rules, so the quoting is
 * judged by a reader that shares no code with it.
 */
#include "Platform/WindowsCommandLine.h"

#include <gtest/gtest.h>
#include <random>

namespace vantle::WindowsCommandLineTests {

namespace {

// How the Windows C runtime splits the arguments of a command line (after the program name):
// 2n backslashes before a quote are n backslashes and the quote opens or closes a quoted part;
// 2n + 1 are n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> splitArguments(std::string_view line) {
    std::vector<std::string> arguments;
    size_t at = 0;
    while (true) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at == line.size())
            return arguments;
        std::string argument;
        bool quoted = false;
        // Backslashes are held back as a count, because their meaning depends on whether a quote
        // follows the run.
        size_t backslashes = 0;
        for (; at < line.size(); ++at) {
            const char character = line[at];
            if (!quoted && (character == ' ' || character == '\t'))
                break;
            if (character == '\\') {
                ++backslashes;
                continue;
            }
            if (character == '"') {
                // Three backslashes and a quote give 3 / 2 = 1 backslash and, the count being odd,
                // a literal quote; two give one backslash and toggle the quoted part.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1)
                    argument += '"';
                else
                    quoted = !quoted;
            } else {
                argument.append(backslashes, '\\');
                argument += character;
            }
            backslashes = 0;
        }
        argument.append(backslashes, '\\');
        // Pushed even when empty, so that "" yields an empty argument instead of vanishing.
        arguments.push_back(argument);
    }
}

} // namespace

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain", "plain"},
        {"C:\\dir\\file", "C:\\dir\\file"},
        {"a b", "\"a b\""},
        {"tab\there", "\"tab\there\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"vertical\vtab", "\"vertical\vtab\""},
        {"C:\\a b\\", "\"C:\\a b\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"x\\\\\"y", "\"x\\\\\\\\\\\"y\""},
        {"a\\b c", "\"a\\b c\""},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(WindowsCommandLine::quote(argument), expected) << argument;
}

TEST(WindowsCommandLine, QuotedArgumentsSplitBackIntoTheSameList) {
    std::mt19937 random(7);
    // One plain letter among characters that matter to quoting, so that runs of backslashes beside
    // quotes and blanks come up often.
    const std::string alphabet = "a \t\"\\";
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> arguments(std::uniform_int_distribution(1, 4)(random));
        for (auto& argument : arguments)
            for (int length = std::uniform_int_distribution(0, 8)(random); length > 0; --length)
                argument += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
        const auto line = WindowsCommandLine::make("C:/node.exe", arguments);
        // The executable holds no blank and at least one argument follows, so the first space ends
        // the program's name.
        ASSERT_EQ(splitArguments(line.substr(line.find(' ') + 1)), arguments) << line;
    }
}

TEST(WindowsCommandLine, TheExecutableGetsBackslashesAndQuotesOnlyForBlanks) {
    EXPECT_EQ(WindowsCommandLine::make("C:/Program Files/claude.exe", {"--version"}),
              "\"C:\\Program Files\\claude.exe\" --version");
    EXPECT_EQ(WindowsCommandLine::make("C:/tools/claude.exe", {"-p", "a b", ""}),
              "C:\\tools\\claude.exe -p \"a b\" \"\"");
}

TEST(WindowsCommandLine, EnvironmentBlockHasOneEntryPerNameSortedAndDoublyEnded) {
    EXPECT_EQ(WindowsCommandLine::environmentBlock({}), std::u16string(2, u'\0'));
    EXPECT_EQ(WindowsCommandLine::environmentBlock({"=C:=C:\\", "NOEQUALS"}), std::u16string(2, u'\0'));
    const auto block = WindowsCommandLine::environmentBlock(
        {"Path=C:\\old", "b=2", "PATH=C:\\new", "_x=3", "A=1=1", "한글=값"});
    // PATH replaces Path, as names that differ only in case are one and the later entry wins. The
    // order compares upper-case forms: b sorts before PATH, and _x after it. The length is given
    // because the text holds NULs: 6 + 4 + 12 + 5 + 5 characters and the final NUL make 33.
    EXPECT_EQ(block, std::u16string(u"A=1=1\0b=2\0PATH=C:\\new\0_x=3\0한글=값\0\0", 33));
}

} // namespace vantle::WindowsCommandLineTests
