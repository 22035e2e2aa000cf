/*
 * Checks which folders UserFolders chooses from a map of variables, and that ProcessEnvironment
 * reads the real ones. Because the map is handed in, the table of cases does not depend on the
 * machine's own variables. The fallback without HOME is compared with the account's entry in the
 * user database.
 */
#include "Platform/ProcessEnvironment.h"
#include "Platform/UserFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace vantle::UserFoldersTests {

TEST(UserFolders, FollowTheXDGRulesWhereEmptyOrRelativeMeansUnset) {
    struct Case {
        const char* name;
        UserFolders::Environment environment;
        std::string data, state, temporary;
    };
    // For the temporary folder XDG_RUNTIME_DIR goes before TMPDIR, and /tmp serves when neither is
    // usable, as with the relative "t". The slash at the end of "/home/ann/" must not be doubled
    // in the result.
    const Case cases[] = {
        {"defaults under HOME",
         {{"HOME", "/home/ann"}},
         "/home/ann/.local/share",
         "/home/ann/.local/state",
         "/tmp"},
        {"variables set",
         {{"HOME", "/home/ann"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_STATE_HOME", "/s"},
          {"XDG_RUNTIME_DIR", "/run/user/1000"},
          {"TMPDIR", "/t"}},
         "/d",
         "/s",
         "/run/user/1000"},
        {"empty variables",
         {{"HOME", "/home/ann/"},
          {"XDG_DATA_HOME", ""},
          {"XDG_STATE_HOME", ""},
          {"XDG_RUNTIME_DIR", ""},
          {"TMPDIR", "/t"}},
         "/home/ann/.local/share",
         "/home/ann/.local/state",
         "/t"},
        {"relative variables",
         {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "d"}, {"XDG_STATE_HOME", "./s"}, {"TMPDIR", "t"}},
         "/home/ann/.local/share",
         "/home/ann/.local/state",
         "/tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UserFolders::dataHome(c.environment), c.data) << c.name;
        EXPECT_EQ(UserFolders::stateHome(c.environment), c.state) << c.name;
        EXPECT_EQ(UserFolders::temporary(c.environment), c.temporary) << c.name;
    }
}

TEST(UserFolders, WithoutHOMETheAccountsHomeFolderServes) {
    const std::string account = ::getpwuid(::getuid())->pw_dir;
    EXPECT_EQ(UserFolders::home({}), account);
    EXPECT_EQ(UserFolders::home({{"HOME", ""}}), account);
    EXPECT_EQ(UserFolders::stateHome({}), account + "/.local/state");
}

TEST(ProcessEnvironment, HoldsThisProcesssVariables) {
    // The value holds a "=" itself, so the entry VANTLE_TEST_VALUE=a=b has to be divided at its
    // first "=" and not at its last.
    ASSERT_EQ(::setenv("VANTLE_TEST_VALUE", "a=b", 1), 0);
    const auto environment = ProcessEnvironment::current();
    EXPECT_EQ(environment.at("VANTLE_TEST_VALUE"), "a=b");
    EXPECT_EQ(environment.at("PATH"), std::getenv("PATH"));
    ::unsetenv("VANTLE_TEST_VALUE");
}

} // namespace vantle::UserFoldersTests
