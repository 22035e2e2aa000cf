/*
 * Pins down the paths, names and command lines that the node uses to start at login. Most
 * expectations are a PerSystem pair, the Linux form first and the Windows form second, and here()
 * picks the one for the system the tests run on. The central path is runValue, which joins
 * launcher, carried variables and arguments into one command, and LoginStart::words, which must
 * split it again without loss. Except for the last test, which registers an entry in a temporary
 * home, only returned values are compared.
 */
#include "Support/PerSystem.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/CommandLine/WindowsStartup.h"

#include <gtest/gtest.h>

namespace vantle::WindowsStartupTests {

using test::PerSystem;

TEST(WindowsStartup, StateFilesLieInTheNamedFolderOfTheStateHome) {
    // Each row holds the variables of both systems, so it works on either. In the second row an
    // empty XDG_STATE_HOME counts as unset and HOME/.local/state is used, while a missing
    // LOCALAPPDATA is made up from USERPROFILE.
    const std::pair<WindowsStartup::Environment, PerSystem<std::string>> cases[] = {
        {{{"XDG_STATE_HOME", "/s"}, {"LOCALAPPDATA", "D:\\L"}}, {"/s/Vantle Node", "D:\\L\\Vantle Node"}},
        {{{"HOME", "/home/ann"}, {"XDG_STATE_HOME", ""}, {"USERPROFILE", "C:\\Users\\a"}},
         {"/home/ann/.local/state/Vantle Node", "C:\\Users\\a\\AppData\\Local\\Vantle Node"}},
    };
    for (const auto& [environment, folder] : cases) {
        EXPECT_EQ(WindowsStartup::stateDirectory(environment), folder.here());
        EXPECT_EQ(WindowsStartup::logFile(environment),
                  folder.here() + (PerSystem<std::string>{"/node.log", "\\node.log"}.here()));
    }
}

TEST(WindowsStartup, AbsolutePaths) {
    // Each row is a path, the directory it is relative to and the result. On Linux only a leading
    // slash makes a path absolute, so "C:/x" is joined like any name. On Windows a drive or a
    // double separator does, but a single leading slash does not. A directory that already ends in
    // a separator gets no second one, though on Linux a backslash is not one.
    const std::tuple<std::string_view, std::string_view, PerSystem<std::string>> cases[] = {
        {"/srv/web", "/app", {"/srv/web", "/app\\/srv/web"}},
        {"//h/s", "/app", {"//h/s", "//h/s"}},
        {"web", "/app/", {"/app/web", "/app/web"}},
        {"web", "/app", {"/app/web", "/app\\web"}},
        {"C:/x", "C:\\app", {"C:\\app/C:/x", "C:/x"}},
        {"\\\\server\\share", "C:\\app", {"C:\\app/\\\\server\\share", "\\\\server\\share"}},
        {"web", "C:\\app\\", {"C:\\app\\/web", "C:\\app\\web"}},
        {"share", "C:\\app", {"C:\\app/share", "C:\\app\\share"}},
    };
    for (const auto& [path, directory, absolute] : cases)
        EXPECT_EQ(WindowsStartup::absolutePath(path, directory), absolute.here())
            << path << " in " << directory;
}

// On Windows the copy is told by its image's subsystem, on Linux by the link's name; the test program
// is neither.
TEST(WindowsStartup, TheProgramsAreNamedAsTheSystemNamesProgramsAndATestIsNoLauncher) {
    EXPECT_EQ(WindowsStartup::nodeExecutable,
              (PerSystem<std::string>{"vantle-node", "vantle-node.exe"}.here()));
    EXPECT_EQ(WindowsStartup::launcherExecutable,
              (PerSystem<std::string>{"vantle-nodew", "vantle-nodew.exe"}.here()));
    EXPECT_FALSE(WindowsStartup::isWindowlessCopy());
}

TEST(WindowsStartup, CarriedEnvironmentTakesTheNamedPairAfterEachEnvFlag) {
    // The pair splits at the first equals sign, so A gets "1=2". A pair without a name and a flag
    // at the very end give nothing.
    EXPECT_EQ(WindowsStartup::carriedEnvironment({"run", "--env", "A=1=2", "--env", "=x", "--env"}),
              (WindowsStartup::Environment{{"A", "1=2"}}));
    // The word after the first flag is another flag with no equals sign, so it makes no pair, and
    // B ends up as 2.
    EXPECT_EQ(WindowsStartup::carriedEnvironment({"--env", "--env", "B=", "--env", "B=2", "--port", "1"}),
              (WindowsStartup::Environment{{"B", "2"}}));
    // Only the word directly after the flag can be its pair, so C=3 is not picked up in place of
    // the malformed one.
    EXPECT_EQ(WindowsStartup::carriedEnvironment({"--env", "NOEQUALS", "C=3"}),
              WindowsStartup::Environment{});
}

TEST(WindowsStartup, RunValueCarriesTheNamedVariablesBeforeTheArguments) {
    const std::vector<std::string> run{"run", "--port", "7780"};
    // Linux puts the words with backslashes in quotes and doubles each backslash. Windows leaves
    // backslashes alone and quotes only the path, for its space.
    EXPECT_EQ(
        WindowsStartup::runValue("C:\\Program Files\\Vantle\\vantle-nodew.exe", run,
                                 {{"VANTLE_NODE_DIR", "D:\\d"}}),
        (PerSystem<std::string>{
            R"("C:\\Program Files\\Vantle\\vantle-nodew.exe" --env "VANTLE_NODE_DIR=D:\\d" run --port 7780)",
            R"("C:\Program Files\Vantle\vantle-nodew.exe" --env VANTLE_NODE_DIR=D:\d run --port 7780)"}
             .here()));
    // Windows writes a program's name with its own separators.
    const PerSystem<std::string> spaced{"/opt/Vantle Node/vantle-nodew", "C:\\Vantle Node\\vantle-nodew.exe"};
    // HOME is not among the variables that are carried, so it is missing from the command, as PATH
    // is in the next case.
    EXPECT_EQ(WindowsStartup::runValue(spaced.here(), run, {{"HOME", "/h"}}),
              "\"" + spaced.here() + "\" run --port 7780");
    const PerSystem<std::string> plain{"/opt/vantle-nodew", "C:\\opt\\vantle-nodew.exe"};
    EXPECT_EQ(WindowsStartup::runValue(plain.here(), run, {{"VANTLE_NODE_DIR", "/d"}, {"PATH", "/bin"}}),
              plain.here() + " --env VANTLE_NODE_DIR=/d run --port 7780");
    // The carried variables come in a fixed order: VANTLE_NODE_DIR is first although it is given
    // second and sorts later. The quotes enclose the whole pair, not just the value with the
    // space.
    EXPECT_EQ(WindowsStartup::runValue(plain.here(), {"run"},
                                       {{"CLAUDE_CONFIG_DIR", "/c c"}, {"VANTLE_NODE_DIR", "/d"}}),
              plain.here() + R"( --env VANTLE_NODE_DIR=/d --env "CLAUDE_CONFIG_DIR=/c c" run)");
}

// Install starts the node now from the very command that the login start will run, so reading it
// back must give exactly the words that went in.
TEST(WindowsStartup, ARunValueReadsBackAsTheWordsItWasMadeOf) {
    // Words that quoting can easily damage: one with a space, an empty one that must not vanish,
    // embedded quotes, and the $ and % that a desktop entry's command line treats specially.
    const std::vector<std::string> arguments{"run", "--port",     "7780",  "a b",
                                             "",    "say \"hi\"", "$HOME", "100%"};
    const std::string launcher =
        PerSystem<std::string>{"/opt/Vantle $Node (1)/vantle-nodew", "C:\\Vantle $Node (1)\\vantle-nodew.exe"}
            .here();
    const auto command = WindowsStartup::runValue(launcher, arguments, {{"VANTLE_NODE_DIR", "/data dir/x"}});

    // The pair after --env must come back as a single word despite the space in its value.
    std::vector<std::string> expected{launcher, "--env", "VANTLE_NODE_DIR=/data dir/x"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(LoginStart::words(command), expected);
}

// Entries that earlier installs wrote are found, replaced and removed under the same names.
TEST(WindowsStartup, TheNodeStartsAtLoginUnderTheNamesOfStoredEntries) {
    test::TemporaryFolder home;
    // With only HOME set, the entry's path falls back to .config below it, which keeps the test
    // out of the user's real autostart folder.
    const WindowsStartup::Environment environment{{"HOME", home.path().string()}};
    const auto entry = home / ".config" / "autostart" / "vantle-node.desktop";
    EXPECT_EQ(WindowsStartup::loginStart.path(environment),
              (PerSystem<std::string>{
                  entry.string(),
                  "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Vantle Node"}
                   .here()));
    // On Windows the value is the node's own in the profile that every test shares: install's test under
    // wine writes and removes it.
    if (SystemName::family == SystemName::Family::windows)
        return;
    ASSERT_TRUE(WindowsStartup::loginStart.register_("/opt/vantle-nodew run", environment));
    // The newlines on both sides make sure that the whole line matches, not just a part of a
    // longer one.
    EXPECT_NE(test::readFile(entry).find("\nName=Vantle Node\n"), std::string::npos);
}

} // namespace vantle::WindowsStartupTests
