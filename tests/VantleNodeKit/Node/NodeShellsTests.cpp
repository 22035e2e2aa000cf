/*
 * Covers the plain shells a device can open, on the machine or in a workspace. The first test
 * checks how the command line and environment are built; the others send messages as an
 * authenticated device and look at the state, at what the device received and at the processes. A
 * shell is listed from its opening until it is closed, its program ends or its workspace is
 * removed. Processes end on their own time, so tests take hold of them before closing and wait
 * afterwards.
 */
#include "ShellsFixture.h"
#include "VantleNodeKit/Node/ShellCommand.h"

namespace vantle::NodeShellsTests {

namespace {

using namespace std::chrono_literals;
using test::Device;
using test::lastError;
using test::ShellsFixture;
using test::shellTitles;
using M = ClientMessage;

} // namespace

// The title is the last part of the shell's path, as zsh for /usr/bin/zsh.
TEST(ShellCommand, RunsTheUsersShellWithoutTheSessionsVariables) {
    EXPECT_EQ(ShellCommand::shell({{"SHELL", "/usr/bin/zsh"}}).title, "zsh");
    // A SHELL that is set but empty is treated like a missing one; both fall back to /bin/sh.
    for (const auto& environment :
         {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"SHELL", ""}}}) {
        const auto shell = ShellCommand::shell(environment);
        EXPECT_EQ(shell.executable, "/bin/sh");
        EXPECT_EQ(shell.title, "sh");
    }

    // Names are matched exactly, with upper and lower case told apart, so vantle_token passes
    // while VANTLE_TOKEN is dropped.
    const auto cleaned = ShellCommand::environment(
        {{"PATH", "/bin"}, {"VANTLE_TOKEN", "t"}, {"CLAUDECODE", "1"}, {"vantle_token", "kept"}});
    EXPECT_EQ(cleaned, (std::map<std::string, std::string>{{"PATH", "/bin"}, {"vantle_token", "kept"}}));

    // The install text goes to the user's own shell as a single -c argument, so the shell splits
    // and expands it, not the node.
    const auto install = ShellCommand::install({{"SHELL", "/bin/bash"}}, "echo setup");
    EXPECT_EQ(install.executable, "/bin/bash");
    EXPECT_EQ(install.arguments, (std::vector<std::string>{"-c", "echo setup"}));
    EXPECT_EQ(install.title, ShellCommand::installTitle);
}

// The one test with a real interactive shell: what a device types reaches it and its answer comes back
// as the terminal's output.
TEST(NodeShells, AMachineShellRunsWhatTheDeviceTypesUntilItIsClosed) {
    ShellsFixture fixture("/bin/bash");
    const Device device = fixture.authenticated();
    fixture.say(device, {M::OpenMachineShell{}});

    // The list is optional: it is absent, not empty, when no machine shell is open, as the end of
    // this test shows.
    const auto machine = fixture.state().shells;
    ASSERT_TRUE(machine && machine->size() == 1);
    const WireShell shell = machine->front();
    EXPECT_EQ(shell.title, "bash");
    EXPECT_EQ(device.received().back(), (ServerMessage{ServerMessage::State{fixture.state()}}));

    // Attaching comes before typing, so that the device is already receiving the terminal's output
    // when the answer is printed.
    fixture.say(device, {M::TerminalAttach{shell.id}});
    // The terminal also echoes the typed line, but that holds $((6*7)) and not 42, so "shell-42
    // end" can only come from a shell that ran it. Nothing may stand between the space and "end",
    // which shows both variables are empty.
    fixture.say(device,
                {M::TerminalInput{shell.id, "echo shell-$((6*7)) \"$VANTLE_TOKEN$CLAUDECODE\"end\n"}});
    // Output may be cut into frames at any point, so the frames are joined before searching; the
    // wanted text could span two of them.
    const auto output = [&] {
        std::string all;
        for (const auto& frame : device.sink->binaryMessages())
            all += frame;
        return all;
    };
    EXPECT_TRUE(fixture.waitUntil([&] { return output().find("shell-42 end") != std::string::npos; }))
        << output();

    // Fetched before the close, since afterwards the node no longer knows the shell's id and could
    // not lead to the process.
    const auto process = fixture.node->terminal(shell.id).process;
    fixture.say(device, {M::CloseShell{shell.id}});
    EXPECT_FALSE(fixture.state().shells);
    EXPECT_TRUE(fixture.waitUntil([&] { return !process->pid(); }));
    // A closed shell is no terminal any more.
    EXPECT_FALSE(fixture.node->terminal(shell.id).fanout);
}

// /bin/true ends by itself at once, so no message from the device closes this shell. The node has
// to notice the end, drop the shell and send the new state.
TEST(NodeShells, AShellWhoseProgramEndsLeavesTheState) {
    ShellsFixture fixture("/bin/true");
    const Device device = fixture.authenticated();
    const UUID workspace = fixture.addWorkspace("app");
    fixture.say(device, {M::OpenShell{workspace}});
    ASSERT_EQ(shellTitles(fixture.state().workspaces.front().shells), std::vector<std::string>{"true"});

    EXPECT_TRUE(fixture.waitUntil([&] { return !fixture.state().workspaces.front().shells; }));
    EXPECT_EQ(device.received().back(), (ServerMessage{ServerMessage::State{fixture.state()}}));
}

TEST(NodeShells, RefusesShellsWhenTheyAreOffOrTheWorkspaceIsGone) {
    ShellsFixture fixture("/bin/sh");
    const Device device = fixture.authenticated();
    const UUID workspace = fixture.addWorkspace("app");
    // The id was valid a moment ago, so this covers a device that asks with an outdated list.
    // Shells are still allowed here, so the refusal can only be about the workspace.
    fixture.node->removeWorkspace(workspace);

    fixture.say(device, {M::OpenShell{workspace}});
    EXPECT_EQ(lastError(device), "그 워크스페이스가 없어요");

    fixture.say(device, {M::SetNodeSettings{{.allowShells = false}}});
    // Added after shells are switched off and still present, so the refusals below come from the
    // setting and not from a missing workspace.
    const UUID kept = fixture.addWorkspace("kept");
    for (const ClientMessage& message :
         {ClientMessage{M::OpenShell{kept}}, ClientMessage{M::OpenMachineShell{}}}) {
        // Counting shows the refusal is a single message: the error, with no state sent along.
        const std::size_t before = device.count();
        fixture.say(device, message);
        EXPECT_EQ(device.count(), before + 1);
        EXPECT_EQ(lastError(device), "이 PC는 셸 열기를 꺼 두었어요. 그 PC의 노드 설정에서 켤 수 있어요.");
    }
    EXPECT_TRUE(fixture.shellIDs().empty());
}

// Shells of the removed workspace are opened before and after the other one's, so closing them
// must go by workspace and not by position in a list.
TEST(NodeShells, ClosingAWorkspacesShellsLeavesTheOthers) {
    ShellsFixture fixture("/bin/sh");
    const Device device = fixture.authenticated();
    const UUID removed = fixture.addWorkspace("removed");
    const UUID other = fixture.addWorkspace("other");
    fixture.say(device, {M::OpenShell{removed}});
    fixture.say(device, {M::OpenShell{other}});
    fixture.say(device, {M::OpenShell{removed}});
    fixture.say(device, {M::OpenMachineShell{}});
    // Both of the removed workspace's shells are awaited to the end of their threads, which report the exit
    // after the process is no longer running, until nothing but the fixture holds them.
    std::vector<std::weak_ptr<PTYProcess>> closing;
    // Taken before the removal, because afterwards neither the workspace nor its shell ids can be
    // found. The list holds weak pointers, so the test itself does not keep the processes alive.
    const WireState before = fixture.state();
    for (const WireWorkspace& workspace : before.workspaces) {
        if (workspace.id != removed)
            continue;
        for (const WireShell& shell : workspace.shells.value())
            closing.push_back(fixture.node->terminal(shell.id).process);
    }
    // Without this check, an empty list would make the all_of below true at once and the wait
    // would prove nothing.
    ASSERT_EQ(closing.size(), 2U);

    fixture.say(device, {M::RemoveWorkspace{removed}});
    const WireState state = fixture.state();
    ASSERT_EQ(state.workspaces.size(), 1U);
    // What remains is one shell in the other workspace and one on the machine, which are the two
    // ids counted at the end.
    EXPECT_EQ(shellTitles(state.workspaces.front().shells), std::vector<std::string>{"sh"});
    EXPECT_EQ(shellTitles(state.shells), std::vector<std::string>{"sh"});
    EXPECT_TRUE(fixture.waitUntil([&] { return std::ranges::all_of(closing, ShellsFixture::ended); }));
    // A late exit of a shell already closed changes nothing.
    EXPECT_EQ(fixture.shellIDs().size(), 2U);
}

} // namespace vantle::NodeShellsTests
