/*
 * Checks how a node asks claude for a workspace's commands and the account's usage through short
 * probes, and how it is renamed. Commands run through ClaudeCommands, which parts probes from
 * setup questions, so runner->ran() counts probes alone. UsageFixture brings the node to a known
 * start: claude checked, two workspaces without sessions, one authenticated device. Tests then
 * send messages with say and read the newest matching answer; passing an earlier device count
 * limits that search to what came after it.
 */
#include "FakeClaudeRunner.h"
#include "NodeFixture.h"
#include "ScriptedClaude.h"

#include <atomic>

namespace vantle::NodeUsageTests {
namespace {

using namespace std::chrono_literals;
using test::Device;
using test::FakeClaudeRunner;
using test::initLine;
using test::NodeFixture;
using test::printed;
using test::ScriptedClaude;
using test::usageLine;
using M = ClientMessage;

// claude's short commands as the node runs them: the usage probes go to `probes` once they are let
// through (before, claude cannot be started for them), the setup check's login and version questions
// to `setup`.
class ClaudeCommands final : public CommandRunner {
public:
    ClaudeCommands(std::shared_ptr<FakeClaudeRunner> probes, std::shared_ptr<ScriptedClaude> setup)
        : probes(std::move(probes)), setup(std::move(setup)) {}

    // The argument list alone decides: an exact match with the probe's arguments makes it a probe,
    // and anything else goes to the setup script.
    std::expected<CommandOutput, SystemError> run(const Command& command) override {
        if (command.arguments != ClaudeProbe::arguments())
            return setup->run(command);
        // Until the switch is thrown, a probe fails as if the process could not be started. It
        // never reaches the probes' runner, so it neither uses up a prepared output nor appears
        // among its commands.
        if (!probing)
            return std::unexpected(
                SystemError{"posix_spawn", static_cast<int>(std::errc::resource_unavailable_try_again)});
        return probes->run(command);
    }
    // There is no way back: once let through, probes stay let through for the life of the object.
    void letProbesThrough() { probing = true; }

private:
    const std::shared_ptr<FakeClaudeRunner> probes;
    const std::shared_ptr<ScriptedClaude> setup;
    // Atomic, so that the switch may be thrown while a command is being run on another thread.
    std::atomic<bool> probing = false;
};

// Replaces the node made by the base fixture with one over the same paths that has its own
// commands, claude and clock. The constructor's order matters: answers before the check,
// workspaces before probes are let through, and the device last, so it sees none of the
// preparation.
struct UsageFixture : NodeFixture {
    static constexpr const char* loggedIn = R"({"loggedIn":true})";

    std::shared_ptr<FakeClaudeRunner> runner;
    // Answers the login and version questions. Tests may give it new answers later and check
    // again.
    std::shared_ptr<ScriptedClaude> setup = std::make_shared<ScriptedClaude>();
    // Built from the base's folder, which exists before the members here. The script does nothing
    // when run, but the file must be there: deleting it is how a test makes claude not installed.
    const std::string claude = test::writeExecutable(folder / "bin" / "claude", "#!/bin/sh\n");
    // How far the node's wall clock is set from the executor's time.
    Node::Clock::duration clockShift{};
    Device device;
    UUID first = UUID::random();
    UUID second = UUID::random();

    // With `checked`, the node has found its claude installed and logged in.
    explicit UsageFixture(
        std::vector<std::expected<CommandOutput, SystemError>> outputs = {printed(initLine + usageLine)},
        bool checked = true)
        : runner(std::make_shared<FakeClaudeRunner>(std::move(outputs))) {
        // A copy of the first node's configuration, taken before that node is replaced, so only
        // the fields set below differ.
        Node::Configuration configuration = node->configuration;
        const auto commands = std::make_shared<ClaudeCommands>(runner, setup);
        configuration.commandRunner = commands;
        configuration.claudePath = claude;
        configuration.environment = {{"PATH", "/usr/bin"}, {"LANG", "ko_KR.UTF-8"}};
        // The clock reads clockShift at each call, so a test can move the wall clock at any time
        // without touching the executor. It holds a pointer to this fixture, which therefore has
        // to stay where it was built.
        node = Node::create(executor, node->paths, configuration, [this] {
                   return wallNow() + clockShift;
               }).value();
        setup->answer(claude, {loggedIn, "2.1.0 (Claude Code)"});
        if (checked)
            checkClaude();
        // Workspaces without sessions, so that no claude starts. A ready claude probes each new one at
        // once: those probes find nothing, and the tests see only the probes they ask for.
        std::filesystem::create_directories(folder / "a");
        std::filesystem::create_directories(folder / "b");
        node->importWorkspaces(
            {WorkspaceList::currentVersion,
             {{first, "a", (folder / "a").string(), {}}, {second, "b", (folder / "b").string(), {}}}});
        // Works off the probes caused by the import while they still fail. Letting them through
        // first would add them to the counts that the tests compare.
        executor.runUntilIdle();
        commands->letProbesThrough();

        node->connect(device.client);
        const std::string token = node->pairing.pair(node->pairing.issueCode(), "폰").value().token;
        say({M::Auth{token}});
    }
    // Delivers the message and runs the node's handling of it, so the answer can be looked at
    // right afterwards.
    void say(ClientMessage message) { run(node->receive(std::move(message), device.client)); }
    void checkClaude() { run(node->checkSetup()); }
    // Searches from the newest message back, because a device may hold several answers. A missing
    // answer fails the test, so an empty result from a real answer is not confused with none.
    std::vector<WireSuggestion> lastSuggestions() const {
        const auto messages = device.received();
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (const auto* commands = std::get_if<ServerMessage::Commands>(&message->kind))
                return commands->suggestions;
        }
        ADD_FAILURE() << "no commands message";
        return {};
    }
    // Only messages from index from onward count. nullopt means that no state was sent since then,
    // which some tests expect.
    std::optional<WireState> lastState(std::size_t from = 0) const {
        const auto messages = device.received(from);
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (const auto* state = std::get_if<ServerMessage::State>(&message->kind))
                return state->state;
        }
        return std::nullopt;
    }
    std::optional<std::string> lastError(std::size_t from = 0) const {
        const auto messages = device.received(from);
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (const auto* error = std::get_if<ServerMessage::Error>(&message->kind))
                return error->message;
        }
        return std::nullopt;
    }
};

bool names(const std::vector<WireSuggestion>& suggestions, std::string_view name) {
    return std::ranges::any_of(suggestions, [&](const WireSuggestion& s) { return s.name == name; });
}

} // namespace

TEST(NodeUsage, CommandsAreAnsweredAtOnceAndFoundByProbesThatRunOneAfterAnother) {
    UsageFixture fixture;
    const std::size_t before = fixture.device.count();
    // Directly on the actor, so that the probes they ask for cannot have run yet.
    fixture.node->sendCommands(fixture.first, fixture.device.client);
    // The second request comes before the first probe has run, so nothing is known yet and it asks
    // for a probe of its own. That is why two are counted below, one after the other.
    fixture.node->sendCommands(fixture.first, fixture.device.client);

    // Both answered before any probe has run, with nothing known yet.
    EXPECT_TRUE(fixture.runner->ran().empty());
    ASSERT_EQ(fixture.device.types(before), (std::vector<std::string>{"commands", "commands"}));
    EXPECT_TRUE(fixture.lastSuggestions().empty());

    fixture.executor.runUntilIdle();
    const auto ran = fixture.runner->ran();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_FALSE(fixture.runner->ranTwoAtOnce());
    EXPECT_EQ(ran[0].executable, fixture.claude);
    EXPECT_EQ(ran[0].arguments, ClaudeProbe::arguments());
    // The probe runs in the workspace's own folder, which is how its answer belongs to that
    // workspace.
    EXPECT_EQ(ran[0].workingDirectory, (fixture.folder / "a").string());
    EXPECT_EQ(ran[0].timeLimit, 45s);
    // The probe's environment is exactly the configured one, with nothing of the node's added.
    EXPECT_EQ(ran[0].environment, fixture.node->configuration.environment);

    fixture.say({M::Commands{fixture.first}});
    const auto suggestions = fixture.lastSuggestions();
    EXPECT_TRUE(names(suggestions, "review"));
    EXPECT_TRUE(names(suggestions, "deploy"));
    EXPECT_EQ(fixture.runner->ran().size(), 2u) << "known commands need no probe";

    // Another workspace has its own.
    fixture.say({M::Commands{fixture.second}});
    // What was learned in the first workspace is not offered here; the second is answered with
    // nothing until it has been probed itself.
    EXPECT_TRUE(fixture.lastSuggestions().empty());
}

TEST(NodeUsage, AProbesUsageReportReachesTheStateWithTheTimeOfTheProbe) {
    UsageFixture fixture;
    fixture.node->probe(fixture.first);
    // Counted after the probe is asked for but before the executor runs it, so the state found
    // below must be one the probe caused.
    const std::size_t before = fixture.device.count();
    fixture.executor.runUntilIdle();

    const auto state = fixture.lastState(before);
    ASSERT_TRUE(state && state->usage);
    ASSERT_TRUE(state->usage->session);
    EXPECT_EQ(state->usage->session->usedPercent, 12);
    EXPECT_TRUE(state->usage->session->resetsAt);
    ASSERT_TRUE(state->usage->week);
    EXPECT_EQ(state->usage->week->usedPercent, 40);
    // No time is advanced between the probe and this line, so the two times can be compared
    // exactly.
    EXPECT_EQ(state->usage->checkedAt, WireDate::from(fixture.wallNow()));
}

TEST(NodeUsage, NoProbeWithoutAReadyClaudeOrForAnUnknownWorkspace) {
    // checked says whether the fixture finds claude ready before arrange runs, so a case can start
    // ready and lose claude afterwards.
    struct Case {
        const char* name;
        bool checked;
        std::function<void(UsageFixture&)> arrange;
        bool knownWorkspace;
    };
    // The new answer alone changes nothing; the node learns of it through the check that follows.
    const auto notLoggedIn = [](UsageFixture& fixture) {
        fixture.setup->answer(fixture.claude, {R"({"loggedIn":false})", "2.1.0 (Claude Code)"});
        fixture.checkClaude();
    };
    // Used from both starting points: a claude never found and one found ready before, whose
    // earlier result must not linger.
    const auto removed = [](UsageFixture& fixture) {
        std::filesystem::remove(fixture.claude);
        fixture.checkClaude();
    };
    const std::vector<Case> cases{
        {"still checking", false, [](UsageFixture&) {}, true},
        {"not logged in", false, notLoggedIn, true},
        {"not installed", false, removed, true},
        {"gone since it was found ready", true, removed, true},
        {"unknown workspace", true, [](UsageFixture&) {}, false},
    };
    // A fresh fixture per case, so neither probes nor suggestions carry over from the one before.
    for (const Case& each : cases) {
        UsageFixture fixture({printed(initLine + usageLine)}, each.checked);
        each.arrange(fixture);
        fixture.say({M::Commands{each.knownWorkspace ? fixture.first : UUID::random()}});
        fixture.executor.runUntilIdle();
        EXPECT_TRUE(fixture.runner->ran().empty()) << each.name;
        EXPECT_TRUE(fixture.lastSuggestions().empty()) << each.name << ": still answered";
    }
}

TEST(NodeUsage, ARefreshProbesTheFirstWorkspaceUnlessTheLastReportIsFromTheFuture) {
    UsageFixture fixture;
    fixture.say({M::RefreshUsage{}});
    // The first workspace in the list is used, as the working folder checked next shows.
    ASSERT_EQ(fixture.runner->ran().size(), 1u);
    EXPECT_EQ(fixture.runner->ran()[0].workingDirectory, (fixture.folder / "a").string());

    fixture.executor.runUntilIdle();

    // The PC's clock is set back an hour: the report read now is from the future.
    fixture.clockShift = -1h;
    fixture.say({M::RefreshUsage{}});
    // The report now lies an hour ahead of the clock, so its age would be negative. The count
    // staying at one shows that this does not lead to another probe.
    EXPECT_EQ(fixture.runner->ran().size(), 1u);

    // An hour after the report, with no workspace left to probe in.
    fixture.node->removeWorkspace(fixture.first);
    // With both gone and the clock set past the report, its age no longer stands in the way; only
    // the lack of a workspace is left to prevent a probe.
    fixture.node->removeWorkspace(fixture.second);
    fixture.clockShift = 1h;
    fixture.say({M::RefreshUsage{}});
    EXPECT_EQ(fixture.runner->ran().size(), 1u);
}

TEST(NodeRename, AValidNameIsStoredTrimmedAndAnnounced) {
    UsageFixture fixture;
    const UUID id = fixture.node->identity().id;
    fixture.say({M::RenameNode{"  연구실 PC \n"}});

    EXPECT_EQ(fixture.node->identity(), (NodeIdentity{id, "연구실 PC"}));
    // Read back from disk, so a name changed only in memory would fail. The id beside it must stay
    // the same, as the line above checks.
    EXPECT_EQ(fixture.node->paths.loadIdentity().value().name, "연구실 PC");
    ASSERT_TRUE(fixture.lastState());
    EXPECT_EQ(fixture.lastState()->nodeName, "연구실 PC");
    EXPECT_FALSE(fixture.lastError());
    // Forty characters is the longest name accepted; the next test refuses 41. The null client
    // stands for the admin, who has no device to answer.
    EXPECT_TRUE(fixture.node->renameNode(std::string(40, 'x'), nullptr));
    EXPECT_EQ(fixture.node->identity().name, std::string(40, 'x'));
}

TEST(NodeRename, AnInvalidNameIsRefusedToTheDeviceAndSilentlyToTheAdmin) {
    // One over the limit, empty, empty once trimmed, and a line break inside. Only a break at the
    // ends is trimmed away; one in the middle makes the name invalid.
    for (const std::string& name :
         {std::string(41, 'x'), std::string(), std::string(" \t "), std::string("연구실\nPC")}) {
        UsageFixture fixture;
        const NodeIdentity before = fixture.node->identity();
        const std::size_t sent = fixture.device.count();
        // The admin gets the refusal as the return value alone, and the unchanged count shows that
        // no connected device hears of it.
        EXPECT_FALSE(fixture.node->renameNode(name, nullptr));
        EXPECT_EQ(fixture.device.count(), sent);

        fixture.say({M::RenameNode{name}});
        EXPECT_EQ(fixture.lastError(sent), "이름은 1~40자로 적어 주세요.");
        EXPECT_EQ(fixture.node->identity(), before);
        // Memory and disk are both compared, since a refusal after a partial write would let them
        // drift apart.
        EXPECT_EQ(fixture.node->paths.loadIdentity().value(), before);
    }
}

TEST(NodeRename, ANameThatCannotBeStoredKeepsTheOldOne) {
    UsageFixture fixture;
    const NodeIdentity before = fixture.node->identity();
    // node.json replaced by a folder: the atomic write cannot put a file in its place.
    std::filesystem::remove(fixture.node->paths.identityFile());
    // The child keeps the folder from being empty, so a rename cannot take its place.
    std::filesystem::create_directories(fixture.node->paths.identityFile() / "blocked");
    const std::size_t sent = fixture.device.count();

    fixture.say({M::RenameNode{"새 이름"}});
    const auto error = fixture.lastError(sent);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("이름을 저장하지 못했어요: ")) << *error;
    EXPECT_EQ(fixture.node->identity(), before);
    // No state may go out after the failed write, or devices would be told of a name the node did
    // not keep.
    EXPECT_FALSE(fixture.lastState(sent));
}

} // namespace vantle::NodeUsageTests
