/*
 * Runs a node's sessions against small shell scripts that take claude's place. Two paths lead to
 * such a script: the setup questions about login and version get canned answers from the fixture's
 * runner, while a session really starts the script in a terminal. The scripts leave their
 * arguments, environment or starts in files beside the path in RECORD, and the tests poll those
 * files or the host's exit code through runUntil. A setup check that finds claude logged in must
 * come before addListedSession if the session is to start by itself; otherwise the test calls
 * startClaude.
 */
#include "SessionFixture.h"

#include <algorithm>
#include <fstream>

namespace vantle::NodeSessionsTests {
namespace {

using namespace test;

// Stands for claude's output to the login question. In the runner's answers it comes first and the
// version text second.
const std::string loggedIn = R"({"loggedIn": true, "email": "dev@example.com"})";

// What the setup check found is what devices see: the state's setup, version and account, and the
// settings' claude.
TEST(NodeSessions, DevicesSeeWhatTheSetupCheckFound) {
    // login is the raw text the runner hands back; setup and account are what the node should make
    // of it.
    struct Case {
        const char* name;
        std::string login;
        WireState::Setup setup;
        std::optional<std::string> account;
    };
    // The logged-out answer has no email, so the account must be absent rather than an empty
    // string.
    const std::vector<Case> cases{
        {"logged in", loggedIn, WireState::Setup::ready, "dev@example.com"},
        {"logged out", R"({"loggedIn": false})", WireState::Setup::notLoggedIn, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture fixture;
        // An empty script is enough, because its answers come from the runner. The file itself
        // must exist, since a path without an executable is refused as a setting.
        const std::string claude = writeExecutable(fixture.folder / "bin" / "claude", "#!/bin/sh\n");
        fixture.runner->answer(claude, {c.login, "2.1.345 (Claude Code)\n"});
        // Choosing a claude in the settings checks it.
        fixture.run(fixture.node->changeSettings({.claudePath = claude}, nullptr));
        const WireState state = fixture.state();
        EXPECT_EQ(state.setup, c.setup);
        // The runner's answer ended in a newline; the state carries the version without it.
        EXPECT_EQ(state.claudeVersion, "2.1.345 (Claude Code)");
        EXPECT_EQ(state.account, c.account);
        EXPECT_EQ(fixture.node->wireSettings().resolvedClaudePath, claude);
    }
}

// A script that records how it was started, then ends with the code the test chose.
std::string recordingClaude(const std::filesystem::path& folder) {
    // The first printf writes one argument per line. The second writes exactly four lines: token,
    // TERM, working directory and CLAUDECODE. ${CLAUDECODE-unset} gives "unset" only when the
    // variable is missing altogether; one set to an empty string would leave an empty line, so the
    // two cases can be told apart.
    return writeExecutable(
        folder / "bin" / "claude",
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > \"$RECORD.args\"\n"
        "printf '%s\\n' \"$VANTLE_TOKEN\" \"$TERM\" \"$(pwd)\" \"${CLAUDECODE-unset}\" > \"$RECORD.env\"\n"
        "exit \"$EXIT_CODE\"\n");
}

// A file that does not exist yet gives no lines, because the first getline already fails. That
// lets callers poll for a record before the script has written it. Empty lines are kept, so
// positions match what the script printed.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Both rounds use the same script and checks. What makes the second one a resume is a transcript
// already on disk under the claude session's id.
TEST(NodeSessions, StartsClaudeWithTheSessionsHookSettingsAndNotesItsEnd) {
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed" : "new");
        // Apart from the fixture's own folder, because the script's path has to be known while the
        // fixture is still being built: the lambda below puts it into the configuration.
        TemporaryFolder bin;
        const std::string claude = recordingClaude(bin.path());
        const auto record = bin / "record";
        SessionFixture fixture([&](Node::Configuration& configuration) {
            configuration.claudePath = claude;
            // CLAUDECODE is planted here so that the "unset" expected below proves the node takes
            // it out. The exit code 3 is neither success nor the -1 used for an end without a
            // code.
            configuration.environment = {
                {"RECORD", record.string()}, {"EXIT_CODE", "3"}, {"CLAUDECODE", "1"}};
        });
        const UUID claudeSession = UUID::random();
        if (resumed) {
            // The transcript has to be in place before the session is added and started. Its file
            // name is the claude session's id in lower case, and its single user message is the
            // one chat item expected at the end.
            std::filesystem::create_directories(fixture.folder / "projects" / "p");
            std::ofstream(fixture.folder / "projects" / "p" / (claudeSession.lower() + ".jsonl"))
                << R"({"type":"user","uuid":"u1","message":{"role":"user","content":"earlier prompt"}})"
                << "\n";
        }
        const WorkspaceSession session =
            fixture.addListedSession({UUID::random(), claudeSession, std::nullopt});
        // No setup check has run in this test, so the start is asked for directly.
        fixture.node->startClaude(session.id);
        const auto host = fixture.node->host(session.id);
        // The script writes both records before it exits, so once the exit code is known they can
        // be read whole.
        ASSERT_TRUE(fixture.runUntil([&] { return exitCodeOf(host->core).has_value(); }));

        const auto arguments = linesOf(record.string() + ".args");
        // More arguments may follow the four checked here. The assertion stops the test before it
        // would index past the end of a short list.
        ASSERT_GE(arguments.size(), 4u);
        EXPECT_EQ(arguments[0], resumed ? "--resume" : "--session-id");
        EXPECT_EQ(arguments[1], claudeSession.lower());
        EXPECT_EQ(arguments[2], "--settings");
        // The settings file is named after the node's own session id, not after the claude session
        // id passed in the arguments above.
        EXPECT_EQ(arguments[3], (fixture.folder / "hooks" / (session.id.lower() + ".json")).string());
        const auto environment = linesOf(record.string() + ".env");
        ASSERT_EQ(environment.size(), 4u);
        EXPECT_EQ(environment[0], fixture.node->hookToken);
        EXPECT_FALSE(environment[1].empty());
        EXPECT_EQ(environment[2], (fixture.folder / "project").string());
        EXPECT_EQ(environment[3], "unset");
        EXPECT_EQ(exitCodeOf(host->core), 3);
        // A resumed session's chat is there at once; a new one waits for claude to name its transcript.
        EXPECT_EQ(host->core.chat.items().size(), resumed ? 1u : 0u);
    }
}

// A claude that notes each start in its own file, then runs until it is ended.
std::string notingClaude(const std::filesystem::path& folder, const std::string& name) {
    // Appending makes each start one more line, so the line count is the number of starts. exec
    // puts sleep in the shell's place, so ending the process leaves no child behind.
    return writeExecutable(folder / name / "claude",
                           "#!/bin/sh\necho started >> \"$RECORD." + name + "\"\nexec sleep 60\n");
}

// Zero while the script has never run, since linesOf gives nothing for a missing file.
std::size_t startsOf(const std::filesystem::path& record, const std::string& name) {
    return linesOf(record.string() + "." + name).size();
}

TEST(NodeSessions, AClaudeChosenInTheSettingsIsCheckedAndStartsTheNextSession) {
    TemporaryFolder bin;
    const std::string old = notingClaude(bin.path(), "old");
    const std::string chosen = notingClaude(bin.path(), "chosen");
    const auto record = bin / "record";
    SessionFixture fixture([&](Node::Configuration& configuration) {
        // The script finds sleep through this PATH; RECORD tells it where to note its starts.
        configuration.environment = {{"RECORD", record.string()}, {"PATH", "/usr/bin:/bin"}};
    });
    fixture.runner->answer(old, {loggedIn, "1.0"});
    fixture.runner->answer(chosen, {loggedIn, "2.0"});
    // This check finds the old claude logged in, which is why adding the session below starts it
    // without a call to startClaude.
    fixture.run(fixture.node->changeSettings({.claudePath = old}, nullptr));
    const WorkspaceSession session = fixture.addListedSession();
    ASSERT_TRUE(fixture.runUntil([&] { return startsOf(record, "old") == 1; }));

    WireNodeSettingsChange change;
    change.claudePath = chosen;
    fixture.run(fixture.node->changeSettings(change, nullptr));
    // The runner has also answered questions about the old claude, so its commands are sorted out
    // by executable before looking for the two setup questions.
    std::vector<std::vector<std::string>> askedOfChosen;
    for (const auto& command : fixture.runner->ran()) {
        if (command.executable == chosen)
            askedOfChosen.push_back(command.arguments);
    }
    EXPECT_NE(std::ranges::find(askedOfChosen, ClaudeSetup::authStatusArguments()), askedOfChosen.end());
    EXPECT_NE(std::ranges::find(askedOfChosen, std::vector<std::string>{"--version"}), askedOfChosen.end());
    EXPECT_EQ(fixture.state().claudeVersion, "2.0");
    EXPECT_EQ(fixture.node->wireSettings().resolvedClaudePath, chosen);

    // The session that runs keeps its claude until it starts again.
    fixture.node->startClaude(session.id);
    ASSERT_TRUE(fixture.runUntil([&] { return startsOf(record, "chosen") == 1; }));
    // Still one: the new start went to the chosen path and did not run the old script again.
    EXPECT_EQ(startsOf(record, "old"), 1U);
}

TEST(NodeSessions, ADeviceRestartsASessionsClaudeInPlaceOfTheRunningOne) {
    TemporaryFolder bin;
    const std::string claude = notingClaude(bin.path(), "claude");
    const auto record = bin / "record";
    SessionFixture fixture([&](Node::Configuration& configuration) {
        configuration.claudePath = claude;
        configuration.environment = {{"RECORD", record.string()}, {"PATH", "/usr/bin:/bin"}};
    });
    fixture.runner->answer(claude, {loggedIn, "2.0"});
    fixture.run(fixture.node->checkSetup());
    const WorkspaceSession session = fixture.addListedSession();
    const auto host = fixture.node->host(session.id);
    ASSERT_TRUE(fixture.runUntil([&] { return startsOf(record, "claude") == 1; }));
    // Kept here because the host's pty is about to be replaced, and the test must still be able to
    // watch the old process end.
    const auto first = host->pty;

    Device device;
    fixture.node->connect(device.client);
    const std::string token =
        fixture.node->pairing.pair(fixture.node->pairing.issueCode(), "폰").value().token;
    // The token from pairing authenticates the device; the restart request follows only after
    // that.
    fixture.run(fixture.node->receive({ClientMessage::Auth{token}}, device.client));
    fixture.run(fixture.node->receive({ClientMessage::RestartSession{session.id}}, device.client));

    ASSERT_TRUE(fixture.runUntil([&] { return startsOf(record, "claude") == 2; }));
    EXPECT_NE(host->pty, first);
    // The replaced claude is ended; its end is not the session's.
    ASSERT_TRUE(fixture.runUntil([&] { return !first->pid(); }));
    // The old process's exit may still be queued when its pid is gone. Letting it arrive first
    // gives the check below its meaning: the exit was seen and ignored, not merely late.
    fixture.executor.runUntilIdle();
    EXPECT_EQ(exitCodeOf(host->core), std::nullopt);
}

// No program is started here. The two terminals only serve as identities, and the exits are
// reported by hand.
TEST(NodeSessions, OnlyTheCurrentProcessEndsTheSession) {
    SessionFixture fixture;
    const WorkspaceSession session = fixture.addListedSession();
    const auto host = fixture.node->host(session.id);
    const auto replaced = PTYProcess::create(80, 24);
    host->attach(replaced, fixture.wallNow());
    const auto current = PTYProcess::create(80, 24);
    // The second attach makes this the host's process, so the first one becomes a leftover whose
    // exit must not count.
    host->attach(current, fixture.wallNow());

    fixture.node->claudeExited(session.id, replaced, 7);
    EXPECT_EQ(exitCodeOf(host->core), std::nullopt);
    // An end without an exit code is noted as -1, so the session still counts as ended.
    fixture.node->claudeExited(session.id, current, std::nullopt);
    EXPECT_EQ(exitCodeOf(host->core), -1);
}

// With no file at the configured path, the start leaves a message on the session for devices to
// show and creates no terminal.
TEST(NodeSessions, ASessionWithoutClaudeSaysWhy) {
    SessionFixture fixture(
        [](Node::Configuration& configuration) { configuration.claudePath = "/nonexistent/claude"; });
    const WorkspaceSession session = fixture.addListedSession();
    fixture.node->startClaude(session.id);
    const auto host = fixture.node->host(session.id);
    EXPECT_EQ(host->core.launchError,
              std::string("claude를 찾지 못했어요. 이 기기에 Claude Code를 설치해 주세요."));
    EXPECT_EQ(host->pty, nullptr);
}

} // namespace
} // namespace vantle::NodeSessionsTests
