/*
 * Follows the one terminal in which a node installs claude or logs it in and out on a device's
 * request. The state lists it by id, apart from the shells, so switching shells off leaves it
 * alone. A new setup action puts its terminal in the old one's place, a finished one stays listed
 * for its output, and only a check that finds claude ready takes it away. The second test walks
 * through these steps in order, each building on the state left by the one before.
 */
#include "ShellsFixture.h"

namespace vantle::NodeSetupTerminalTests {

namespace {

using namespace std::chrono_literals;
using test::Device;
using test::lastError;
using test::ShellsFixture;
using M = ClientMessage;

} // namespace

TEST(NodeShells, SwitchingShellsOffClosesThemButNotTheSetupTerminal) {
    // The second argument is the command that the install action runs. It sleeps so that the setup
    // terminal still has a live process when the test looks at it last.
    ShellsFixture fixture("/bin/sh", "sleep 30");
    const Device device = fixture.authenticated();
    fixture.say(device, {M::OpenMachineShell{}});
    fixture.say(device, {M::OpenShell{fixture.addWorkspace("app")}});
    fixture.say(device, {M::RunSetup{WireSetupAction::install}});
    // The id is kept so that the end of the test can tell the same terminal from a new one.
    const auto setup = fixture.state().setupTerminal;
    ASSERT_TRUE(setup);

    fixture.say(device, {M::SetNodeSettings{{.allowShells = false}}});
    const WireState state = fixture.state();
    EXPECT_FALSE(state.shells);
    EXPECT_FALSE(state.workspaces.front().shells);
    EXPECT_EQ(state.setupTerminal, setup);
    // Being listed is not enough: the process behind the terminal must still run after the shells
    // were closed.
    EXPECT_TRUE(fixture.node->terminal(*setup).process->pid());
}

TEST(NodeSetupTerminal, StaysUntilClaudeIsReady) {
    // A claude that logs in by leaving a mark the login check then finds.
    ShellsFixture fixture("/bin/sh", "echo installing; exit 3");
    // Written under a name the node does not look at, so claude counts as missing at first.
    // Renaming the file later is what makes it appear.
    const auto claude = fixture.folder / "claude";
    const auto mark = fixture.folder / "logged-in";
    // The script picks its answer by its first two arguments. "auth status" reports a login only
    // if the mark exists, and "auth login" creates the mark. Anything else prints the version,
    // "auth logout" included, so a logout runs here without changing the login.
    test::writeFile(claude, "#!/bin/sh\n"
                            "case \"$1 $2\" in\n"
                            "  'auth status') if [ -e '" +
                                mark.string() +
                                "' ]; then echo '{\"loggedIn\":true}';"
                                " else echo '{\"loggedIn\":false}'; fi ;;\n"
                                "  'auth login') echo \"login $3 $VANTLE_TOKEN\"; touch '" +
                                mark.string() +
                                "' ;;\n"
                                "  *) echo '2.1.0 (Claude Code)' ;;\n"
                                "esac\n");
    // Writing a file does not make it executable, and the node has to be able to run this one.
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    const Device device = fixture.authenticated();

    // Without claude, the install runs and stays to show what it printed; logging in is refused.
    fixture.say(device, {M::RunSetup{WireSetupAction::install}});
    const auto install = fixture.state().setupTerminal;
    ASSERT_TRUE(install);
    // The process is held directly, so its output can be read after it has ended.
    const auto installing = fixture.node->terminal(*install).process;
    EXPECT_TRUE(fixture.waitUntil([&] { return fixture.state().setup == WireState::Setup::notInstalled; }));
    EXPECT_NE(installing->recentOutput().find("installing"), std::string::npos);
    EXPECT_EQ(fixture.state().setupTerminal, install);
    // The refused login must not open a terminal, or the install's output would be lost from the
    // state; the id below is therefore still the install's.
    fixture.say(device, {M::RunSetup{WireSetupAction::login}});
    EXPECT_EQ(lastError(device), "claude를 찾지 못했어요. 먼저 설치해 주세요.");
    EXPECT_EQ(fixture.state().setupTerminal, install);

    // Once claude is there, a recheck opens nothing; a login that leaves claude logged out stays listed
    // and one that logs in goes once the check has seen it.
    std::filesystem::rename(claude, fixture.folder / "no-claude");
    fixture.say(device, {M::RunSetup{WireSetupAction::recheck}});
    EXPECT_EQ(fixture.state().setup, WireState::Setup::notLoggedIn);
    EXPECT_EQ(fixture.state().setupTerminal, install);

    fixture.say(device, {M::RunSetup{WireSetupAction::logout}});
    const auto logout = fixture.state().setupTerminal;
    // A different id shows that the logout got a terminal of its own instead of reusing the
    // install's.
    ASSERT_TRUE(logout && *logout != *install);
    const auto loggingOut = fixture.node->terminal(*logout).process;
    // Waiting for the pid to go is only half of it: the node learns of the end through the
    // executor, which the next line runs. Without that, the terminal might be listed only because
    // its end was not handled yet.
    EXPECT_TRUE(fixture.waitUntil([&] { return !loggingOut->pid(); }));
    fixture.executor.runUntilIdle();
    EXPECT_EQ(fixture.state().setupTerminal, logout);

    fixture.say(device, {M::RunSetup{WireSetupAction::loginConsole}});
    const auto login = fixture.state().setupTerminal;
    ASSERT_TRUE(login && *login != *logout);
    // Held because the terminal leaves the state by itself, while its output is still needed
    // below. The script echoes its third argument, then the token; with no token the line ends in
    // "--console" and a space, and the terminal turns the newline into \r\n.
    const auto loggingIn = fixture.node->terminal(*login).process;
    EXPECT_TRUE(fixture.waitUntil([&] { return !fixture.state().setupTerminal; }));
    EXPECT_EQ(fixture.state().setup, WireState::Setup::ready);
    // Logged in with the console account, without the node's session token.
    EXPECT_NE(loggingIn->recentOutput().find("login --console \r\n"), std::string::npos)
        << loggingIn->recentOutput();
}

} // namespace vantle::NodeSetupTerminalTests
