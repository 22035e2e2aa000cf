#include "FakeClaudeRunner.h"
#include "NodeFixture.h"

namespace vantle {

// What the installation check would have found, and what the probes left.
struct NodeUsageTestAccess {
    static void claudeFound(Node& node, ClaudeSetup setup, std::optional<std::string> path) {
        node.setupCheck->setup = setup;
        node.setupCheck->path = std::move(path);
    }
    static std::optional<Node::Clock::time_point> usageCheckedAt(const Node& node) {
        return node.usageProbe->checkedAt();
    }
    static void setUsageCheckedAt(Node& node, Node::Clock::time_point at) {
        node.usageProbe->reportedAt = at;
    }
};

namespace {

using namespace std::chrono_literals;
using test::Device;
using test::FakeClaudeRunner;
using test::initLine;
using test::NodeFixture;
using test::printed;
using test::usageLine;
using M = ClientMessage;

struct UsageFixture : NodeFixture {
    std::shared_ptr<FakeClaudeRunner> runner;
    Device device;
    UUID first = UUID::random();
    UUID second = UUID::random();

    explicit UsageFixture(
        std::vector<std::expected<CommandOutput, SystemError>> outputs = {printed(initLine + usageLine)})
        : runner(std::make_shared<FakeClaudeRunner>(std::move(outputs))) {
        Node::Configuration configuration = node->configuration;
        configuration.commandRunner = runner;
        configuration.environment = {{"PATH", "/usr/bin"}, {"LANG", "ko_KR.UTF-8"}};
        node = Node::create(executor, node->paths, configuration, [this] { return wallNow(); }).value();
        NodeTestAccess::list(*node) =
            WorkspaceList::empty()
                .adding((folder / "a").string(), first, UUID::random(), UUID::random())
                .adding((folder / "b").string(), second, UUID::random(), UUID::random());
        NodeUsageTestAccess::claudeFound(*node, ClaudeSetup::ready, "/opt/claude/bin/claude");

        node->connect(device.client);
        const std::string token = node->pairing.pair(node->pairing.issueCode(), "폰").value().token;
        say({M::Auth{token}});
    }
    void say(ClientMessage message) { run(node->receive(std::move(message), device.client)); }
    std::vector<WireSuggestion> lastSuggestions() const {
        const auto messages = device.received();
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (const auto* commands = std::get_if<ServerMessage::Commands>(&message->kind))
                return commands->suggestions;
        }
        ADD_FAILURE() << "no commands message";
        return {};
    }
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
    fixture.node->sendCommands(fixture.first, fixture.device.client);

    // Both answered before any probe has run, with nothing known yet.
    EXPECT_TRUE(fixture.runner->ran().empty());
    ASSERT_EQ(fixture.device.types(before), (std::vector<std::string>{"commands", "commands"}));
    EXPECT_TRUE(fixture.lastSuggestions().empty());

    fixture.executor.runUntilIdle();
    const auto ran = fixture.runner->ran();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_FALSE(fixture.runner->ranTwoAtOnce());
    EXPECT_EQ(ran[0].executable, "/opt/claude/bin/claude");
    EXPECT_EQ(ran[0].arguments, ClaudeProbe::arguments());
    EXPECT_EQ(ran[0].workingDirectory, (fixture.folder / "a").string());
    EXPECT_EQ(ran[0].timeLimit, 45s);
    EXPECT_EQ(ran[0].environment, fixture.node->configuration.environment);

    fixture.say({M::Commands{fixture.first}});
    const auto suggestions = fixture.lastSuggestions();
    EXPECT_TRUE(names(suggestions, "review"));
    EXPECT_TRUE(names(suggestions, "deploy"));
    EXPECT_EQ(fixture.runner->ran().size(), 2u) << "known commands need no probe";

    // Another workspace has its own.
    fixture.say({M::Commands{fixture.second}});
    EXPECT_TRUE(fixture.lastSuggestions().empty());
}

TEST(NodeUsage, AProbesUsageReportReachesTheStateWithTheTimeOfTheProbe) {
    UsageFixture fixture;
    fixture.node->probe(fixture.first);
    const std::size_t before = fixture.device.count();
    fixture.executor.runUntilIdle();

    const auto state = fixture.lastState(before);
    ASSERT_TRUE(state && state->usage);
    ASSERT_TRUE(state->usage->session);
    EXPECT_EQ(state->usage->session->usedPercent, 12);
    EXPECT_TRUE(state->usage->session->resetsAt);
    ASSERT_TRUE(state->usage->week);
    EXPECT_EQ(state->usage->week->usedPercent, 40);
    EXPECT_EQ(NodeUsageTestAccess::usageCheckedAt(*fixture.node), fixture.wallNow());
}

TEST(NodeUsage, NoProbeWithoutAReadyClaudeOrForAnUnknownWorkspace) {
    struct Case {
        ClaudeSetup setup;
        std::optional<std::string> path;
        bool knownWorkspace;
    };
    const std::vector<Case> cases{
        {ClaudeSetup::checking, "/opt/claude", true},    {ClaudeSetup::notLoggedIn, "/opt/claude", true},
        {ClaudeSetup::notInstalled, std::nullopt, true}, {ClaudeSetup::ready, std::nullopt, true},
        {ClaudeSetup::ready, "/opt/claude", false},
    };
    for (const Case& each : cases) {
        UsageFixture fixture;
        NodeUsageTestAccess::claudeFound(*fixture.node, each.setup, each.path);
        fixture.say({M::Commands{each.knownWorkspace ? fixture.first : UUID::random()}});
        fixture.executor.runUntilIdle();
        EXPECT_TRUE(fixture.runner->ran().empty());
        EXPECT_TRUE(fixture.lastSuggestions().empty()) << "still answered";
    }
}

TEST(NodeUsage, ARefreshProbesTheFirstWorkspaceUnlessTheLastReportIsFromTheFuture) {
    UsageFixture fixture;
    fixture.say({M::RefreshUsage{}});
    ASSERT_EQ(fixture.runner->ran().size(), 1u);
    EXPECT_EQ(fixture.runner->ran()[0].workingDirectory, (fixture.folder / "a").string());

    NodeUsageTestAccess::setUsageCheckedAt(*fixture.node, fixture.wallNow() + 1h);
    fixture.say({M::RefreshUsage{}});
    EXPECT_EQ(fixture.runner->ran().size(), 1u);

    NodeTestAccess::list(*fixture.node) = WorkspaceList::empty();
    NodeUsageTestAccess::setUsageCheckedAt(*fixture.node, fixture.wallNow() - 1h);
    fixture.say({M::RefreshUsage{}});
    EXPECT_EQ(fixture.runner->ran().size(), 1u);
}

TEST(NodeRename, AValidNameIsStoredTrimmedAndAnnounced) {
    UsageFixture fixture;
    const UUID id = fixture.node->identity().id;
    fixture.say({M::RenameNode{"  연구실 PC \n"}});

    EXPECT_EQ(fixture.node->identity(), (NodeIdentity{id, "연구실 PC"}));
    EXPECT_EQ(fixture.node->paths.loadIdentity().value().name, "연구실 PC");
    ASSERT_TRUE(fixture.lastState());
    EXPECT_EQ(fixture.lastState()->nodeName, "연구실 PC");
    EXPECT_FALSE(fixture.lastError());
    EXPECT_TRUE(fixture.node->renameNode(std::string(40, 'x'), nullptr));
    EXPECT_EQ(fixture.node->identity().name, std::string(40, 'x'));
}

TEST(NodeRename, AnInvalidNameIsRefusedToTheDeviceAndSilentlyToTheAdmin) {
    for (const std::string& name :
         {std::string(41, 'x'), std::string(), std::string(" \t "), std::string("연구실\nPC")}) {
        UsageFixture fixture;
        const NodeIdentity before = fixture.node->identity();
        const std::size_t sent = fixture.device.count();
        EXPECT_FALSE(fixture.node->renameNode(name, nullptr));
        EXPECT_EQ(fixture.device.count(), sent);

        fixture.say({M::RenameNode{name}});
        EXPECT_EQ(fixture.lastError(sent), "이름은 1~40자로 적어 주세요.");
        EXPECT_EQ(fixture.node->identity(), before);
        EXPECT_EQ(fixture.node->paths.loadIdentity().value(), before);
    }
}

TEST(NodeRename, ANameThatCannotBeStoredKeepsTheOldOne) {
    UsageFixture fixture;
    const NodeIdentity before = fixture.node->identity();
    // node.json replaced by a folder: the atomic write cannot put a file in its place.
    std::filesystem::remove(fixture.node->paths.identityFile());
    std::filesystem::create_directories(fixture.node->paths.identityFile() / "blocked");
    const std::size_t sent = fixture.device.count();

    fixture.say({M::RenameNode{"새 이름"}});
    const auto error = fixture.lastError(sent);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("이름을 저장하지 못했어요: ")) << *error;
    EXPECT_EQ(fixture.node->identity(), before);
    EXPECT_FALSE(fixture.lastState(sent));
}

} // namespace vantle
