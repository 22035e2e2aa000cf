/*
 * Checks the Windows login start in the current user's real registry: a command is written under
 * the Run key, read back, replaced and removed. The tests that do so share one value name, so they
 * must not run at the same time, and each unregisters it at its end. The remaining tests touch no
 * registry and check how words are joined into a command and split again.
 */
#include "Platform/LoginStart.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vantle::LoginStartWindowsTests {

namespace {

// A value name of its own, so that the test never touches a registration of the node's.
constexpr LoginStart probe{"vantle-node-test", "Vantle Node Test"};

const wchar_t* const switchedOffKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Null buffers ask just whether the value exists, and RRF_RT_ANY accepts it whatever its type.
bool switchedOffMarkExists() {
    return RegGetValueW(HKEY_CURRENT_USER, switchedOffKey, L"Vantle Node Test", RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

} // namespace

TEST(LoginStartWindows, TheRunValueIsWrittenReadBackAndRemovedOnce) {
    // Clears what a run that stopped midway may have left; the result is ignored, as there is
    // usually nothing to remove.
    probe.unregister({});
    const std::string command = LoginStart::command({"C:\\Program Files\\벤틀\\vantle-nodew.exe", "run", "--root",
                                                     "D:\\작업 폴더\\", "--env", "VANTLE_NODE_DIR=C:\\d"});
    ASSERT_TRUE(probe.register_(command, {}));
    EXPECT_EQ(probe.registeredValue({}), command);
    EXPECT_EQ(probe.path({}),
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Vantle Node Test");

    EXPECT_TRUE(probe.unregister({}));
    EXPECT_EQ(probe.registeredValue({}), std::nullopt);
    EXPECT_FALSE(probe.unregister({}));
}

TEST(LoginStartWindows, RegisteringAgainReplacesTheCommandAndSwitchesTheEntryBackOn) {
    ASSERT_TRUE(probe.register_("C:\\old.exe run", {}));
    // What Windows writes when the user switches the entry off in the Task Manager.
    const BYTE switchedOff[12] = {3};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, switchedOffKey, L"Vantle Node Test", REG_BINARY, switchedOff,
                              sizeof switchedOff),
              ERROR_SUCCESS);
    ASSERT_TRUE(switchedOffMarkExists());

    ASSERT_TRUE(probe.register_("C:\\new.exe run", {}));
    EXPECT_EQ(probe.registeredValue({}), "C:\\new.exe run");
    // The mark lies under another key than the command, so writing the command alone would leave
    // the entry switched off.
    EXPECT_FALSE(switchedOffMarkExists());
    EXPECT_TRUE(probe.unregister({}));
}

// The words come back as the C runtime splits the command line the value holds.
TEST(LoginStartWindows, ACommandReadsBackAsTheWordsItWasMadeOf) {
    const std::vector<std::vector<std::string>> cases{
        {"C:\\a b\\vantle-nodew.exe", "run"},
        {"C:\\n\\vantle-nodew.exe", "", "two words", "tab\there", "quote\"inside", "ends in\\", "\\\\server\\x\\",
         "a\\\\\"b", "한글 폴더"},
    };
    for (const auto& words : cases) {
        const std::string command = LoginStart::command(words);
        EXPECT_EQ(LoginStart::words(command), words) << command;
    }
}

TEST(LoginStartWindows, CommandsAreSplitByTheCRuntimesRules) {
    struct Case {
        std::string_view command;
        std::optional<std::vector<std::string>> words;
    };
    // Blanks at either end add no word. After the program's name, three backslashes and a quote
    // give one backslash and a literal quote, and a doubled quote inside a quoted part gives one
    // quote. Quotes in mid-word do not split it: a"b c"d is the one word ab cd. A quote left open
    // gives nullopt.
    const Case cases[] = {
        {"", std::vector<std::string>{}},
        {"  a.exe   b\tc  ", std::vector<std::string>{"a.exe", "b", "c"}},
        // The program's name takes no escapes.
        {"\"C:\\a b\\\" x", std::vector<std::string>{"C:\\a b\\", "x"}},
        {"p a\\\\\\\"b c\\d", std::vector<std::string>{"p", "a\\\"b", "c\\d"}},
        {"p \"a\\\\\" b", std::vector<std::string>{"p", "a\\", "b"}},
        {"p \"say \"\"hi\"\"\"", std::vector<std::string>{"p", "say \"hi\""}},
        {"p a\"b c\"d", std::vector<std::string>{"p", "ab cd"}},
        {"p \"open", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginStart::words(c.command), c.words) << c.command;
}

} // namespace vantle::LoginStartWindowsTests
