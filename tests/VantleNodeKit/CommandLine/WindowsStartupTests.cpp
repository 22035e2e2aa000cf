#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"

#include <gtest/gtest.h>

namespace vantle {

TEST(WindowsStartup, StateFilesLieInTheNamedFolderOfTheStateHome) {
    EXPECT_EQ(WindowsStartup::stateDirectory({{"XDG_STATE_HOME", "/s"}}), "/s/Vantle Node");
    EXPECT_EQ(WindowsStartup::logFile({{"HOME", "/home/ann"}, {"XDG_STATE_HOME", ""}}),
              "/home/ann/.local/state/Vantle Node/node.log");
}

TEST(WindowsStartup, AbsolutePaths) {
    EXPECT_EQ(WindowsStartup::absolutePath("/srv/web", "/app"), "/srv/web");
    EXPECT_EQ(WindowsStartup::absolutePath("//h/s", "/app"), "//h/s");
    EXPECT_EQ(WindowsStartup::absolutePath("web", "/app/"), "/app/web");
    EXPECT_EQ(WindowsStartup::absolutePath("web", "/app"), "/app/web");
}

TEST(WindowsStartup, TheLauncherIsKnownByTheNameItWasStartedUnder) {
    const std::pair<const char*, bool> cases[] = {
        {"vantle-nodew", true},
        {"/opt/vantle/vantle-nodew", true},
        {"./vantle-nodew", true},
        {"vantle-node", false},
        {"/opt/vantle-nodew/vantle-node", false},
        {"vantle-nodew.exe", false},
        {"vantle-nodew-old", false},
        {"", false},
    };
    for (const auto& [argumentZero, launcher] : cases)
        EXPECT_EQ(WindowsStartup::isLauncherName(argumentZero), launcher) << argumentZero;
    EXPECT_FALSE(WindowsStartup::isWindowlessCopy());
}

TEST(WindowsStartup, CarriedEnvironmentTakesTheNamedPairAfterEachEnvFlag) {
    EXPECT_EQ(WindowsStartup::carriedEnvironment({"run", "--env", "A=1=2", "--env", "=x", "--env"}),
              (WindowsStartup::Environment{{"A", "1=2"}}));
    EXPECT_EQ(WindowsStartup::carriedEnvironment({"--env", "--env", "B=", "--env", "B=2", "--port", "1"}),
              (WindowsStartup::Environment{{"B", "2"}}));
    EXPECT_EQ(WindowsStartup::carriedEnvironment({"--env", "NOEQUALS", "C=3"}),
              WindowsStartup::Environment{});
}

TEST(WindowsStartup, RunValueCarriesTheNamedVariablesBeforeTheArguments) {
    const std::vector<std::string> run{"run", "--port", "7780"};
    EXPECT_EQ(WindowsStartup::runValue("/opt/Vantle Node/vantle-nodew", run, {{"HOME", "/h"}}),
              R"("/opt/Vantle Node/vantle-nodew" run --port 7780)");
    EXPECT_EQ(
        WindowsStartup::runValue("/opt/vantle-nodew", run, {{"VANTLE_NODE_DIR", "/d"}, {"PATH", "/bin"}}),
        "/opt/vantle-nodew --env VANTLE_NODE_DIR=/d run --port 7780");
    EXPECT_EQ(WindowsStartup::runValue("/opt/vantle-nodew", {"run"},
                                       {{"CLAUDE_CONFIG_DIR", "/c c"}, {"VANTLE_NODE_DIR", "/d"}}),
              R"(/opt/vantle-nodew --env VANTLE_NODE_DIR=/d --env "CLAUDE_CONFIG_DIR=/c c" run)");
}

// Install starts the node now from the very command that the login start will run, so reading it
// back must give exactly the words that went in.
TEST(WindowsStartup, ARunValueReadsBackAsTheWordsItWasMadeOf) {
    const std::vector<std::string> arguments{"run", "--port",     "7780",  "a b",
                                             "",    "say \"hi\"", "$HOME", "100%"};
    const std::string launcher = "/opt/Vantle $Node (1)/vantle-nodew";
    const auto command = WindowsStartup::runValue(launcher, arguments, {{"VANTLE_NODE_DIR", "/data dir/x"}});

    std::vector<std::string> expected{launcher, "--env", "VANTLE_NODE_DIR=/data dir/x"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(LoginStart::words(command), expected);
}

// Entries that earlier installs wrote are found, replaced and removed under the same names.
TEST(WindowsStartup, TheNodeStartsAtLoginUnderTheNamesOfStoredEntries) {
    test::TemporaryFolder home;
    const WindowsStartup::Environment environment{{"HOME", home.path().string()}};
    const auto entry = home / ".config" / "autostart" / "vantle-node.desktop";
    EXPECT_EQ(WindowsStartup::loginStart.path(environment), entry.string());
    ASSERT_TRUE(WindowsStartup::loginStart.register_("/opt/vantle-nodew run", environment));
    EXPECT_NE(test::readFile(entry).find("\nName=Vantle Node\n"), std::string::npos);
}

} // namespace vantle
