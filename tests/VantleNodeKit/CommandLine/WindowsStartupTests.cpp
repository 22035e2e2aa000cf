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

} // namespace vantle
