/*
 * Checks how the user's folders are derived from environment variables, and that a variable set by
 * the program reaches all who read it. The folder tests pass their own environment maps, so they
 * neither depend on this process's variables nor change them. The last test does change the
 * process's environment, then reads it back through ProcessEnvironment, the Windows call and the C
 * runtime.
 */
#include "Platform/HomeFolder.h"
#include "Platform/ProcessEnvironment.h"
#include "Platform/UserFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <windows.h>

namespace vantle::UserFoldersWindowsTests {

TEST(UserFoldersWindows, ComeFromTheProfilesVariablesWhereEmptyOrRelativeMeansUnset) {
    struct Case {
        const char* name;
        UserFolders::Environment environment;
        std::string home, data, state, temporary;
    };
    // TEMP wins over TMP, which serves when TEMP is missing. With only the profile set, data falls
    // back to the home folder itself, state to AppData\Local below it and temporary to Temp below
    // that; a closing backslash stays on the home but is not doubled when joined. A network path
    // counts as absolute, while "C:" has a drive but no root and so counts as relative.
    const Case cases[] = {
        {"variables set",
         {{"USERPROFILE", "C:\\Users\\민지"},
          {"APPDATA", "C:\\Users\\민지\\AppData\\Roaming"},
          {"LOCALAPPDATA", "D:\\L"},
          {"TEMP", "D:\\T"},
          {"TMP", "D:\\other"}},
         "C:\\Users\\민지",
         "C:\\Users\\민지\\AppData\\Roaming",
         "D:\\L",
         "D:\\T"},
        {"names in any case, as Windows compares them",
         {{"UserProfile", "C:\\Users\\a"}, {"AppData", "C:\\R"}, {"LocalAppData", "C:\\L"}, {"tmp", "C:\\t"}},
         "C:\\Users\\a",
         "C:\\R",
         "C:\\L",
         "C:\\t"},
        {"only the profile",
         {{"USERPROFILE", "C:\\Users\\a\\"}},
         "C:\\Users\\a\\",
         "C:\\Users\\a\\",
         "C:\\Users\\a\\AppData\\Local",
         "C:\\Users\\a\\AppData\\Local\\Temp"},
        {"empty and relative variables",
         {{"USERPROFILE", "\\\\server\\home\\a"}, {"APPDATA", ""}, {"LOCALAPPDATA", "Local"}, {"TEMP", "C:"}},
         "\\\\server\\home\\a",
         "\\\\server\\home\\a",
         "\\\\server\\home\\a\\AppData\\Local",
         "\\\\server\\home\\a\\AppData\\Local\\Temp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserFolders::home(c.environment), c.home) << c.name;
        EXPECT_EQ(UserFolders::dataHome(c.environment), c.data) << c.name;
        EXPECT_EQ(UserFolders::stateHome(c.environment), c.state) << c.name;
        EXPECT_EQ(UserFolders::temporary(c.environment), c.temporary) << c.name;
    }
}

TEST(UserFoldersWindows, WithoutAProfileVariableTheAccountsProfileFolderServes) {
    const std::string account = UserFolders::home({});
    // The account's folder depends on the machine, so only its form is checked: a drive path
    // longer than a bare root such as "C:\".
    EXPECT_TRUE(account.size() > 3 && account[1] == ':') << account;
    EXPECT_EQ(UserFolders::home({{"USERPROFILE", ""}}), account);
    EXPECT_EQ(UserFolders::stateHome({}), account + "\\AppData\\Local");
}

TEST(ProcessEnvironmentWindows, ASetVariableIsSeenByTheSystemAndTheCRuntime) {
    // The value holds an equals sign itself, so reading it back whole requires splitting the entry
    // at the first one only.
    ProcessEnvironment::set("VANTLE_TEST_VALUE", "가=나");
    EXPECT_EQ(ProcessEnvironment::current().at("VANTLE_TEST_VALUE"), "가=나");
    wchar_t value[16] = {};
    // On success the call returns the length without the closing null: two Korean characters and
    // the equals sign make 3.
    ASSERT_EQ(GetEnvironmentVariableW(L"VANTLE_TEST_VALUE", value, 16), 3u);
    EXPECT_EQ(std::wstring(value), L"\uAC00=\uB098");
    // The C runtime keeps an environment copy of its own, which setting the variable through
    // Windows alone would not update.
    EXPECT_NE(_wgetenv(L"VANTLE_TEST_VALUE"), nullptr);
    // Windows keeps a working folder per drive in entries without a name; they are no variables.
    for (const auto& [name, value] : ProcessEnvironment::current())
        EXPECT_FALSE(name.empty()) << value;
    EXPECT_EQ(HomeFolder::path(), UserFolders::home(ProcessEnvironment::current()));
}

} // namespace vantle::UserFoldersWindowsTests
