#include "Core/InputEncoder.h"
#include "SessionFixture.h"

namespace vantle::NodePromptsTests {
namespace {

using namespace test;

// A session running the fake claude in a real terminal, ready for prompts once it reported its status.
struct FakeSession : SessionFixture {
    std::filesystem::path log = folder / "claude.log";
    WorkspaceSession session;
    std::shared_ptr<SessionHost> host;

    explicit FakeSession(std::map<std::string, std::string> environment = {})
        : SessionFixture([&](Node::Configuration& configuration) {
              configuration.claudePath = fakeClaude;
              configuration.environment = {{"FAKE_CLAUDE_LOG", (folder / "claude.log").string()},
                                           {"CLAUDE_CONFIG_DIR", folder.path().string()},
                                           {"HOME", folder.path().string()},
                                           {"PATH", "/usr/bin:/bin"}};
              configuration.environment.merge(environment);
          }) {
        session = addListedSession();
        node->startClaude(session.id);
        host = node->host(session.id);
        // Drawn means its terminal is raw: every byte from now on reaches it as typed.
        EXPECT_TRUE(runUntil([&] { return PermissionMode::detect(host->screen()) || trustShown(); }));
    }
    ~FakeSession() {
        host->terminate();
        runUntil([&] { return exitCodeOf(host->core).has_value(); });
    }
    bool trustShown() { return FolderTrustPrompt::detect(host->screen()).has_value(); }
    void reportStatus() {
        node->handle(posted(*node, session.id, "statusline", nlohmann::json::object()), nullptr);
    }
    void hook(std::string event, nlohmann::json extra = {}) {
        node->handle(posted(*node, session.id, "hook", hookBody(session, std::move(event), std::move(extra))),
                     nullptr);
    }
    std::string typed() { return typedInto(log); }
    bool typedIs(const std::string& expected) {
        return runUntil([&] { return typed().size() >= expected.size(); }) && typed() == expected;
    }
};

std::string pasted(std::string_view prompt) {
    std::string bytes;
    for (const auto& chunk : InputEncoder::submitChunks(prompt))
        bytes += chunk;
    return bytes;
}

TEST(NodePrompts, PromptsReachClaudeWholeInOrderAndOnlyOnceItIsReady) {
    FakeSession fixture;
    // Before its first status line claude may still be drawing its start screen.
    fixture.node->send("too early", fixture.session.id);
    fixture.reportStatus();

    const std::string longPrompt = std::string(1500, 'x') + "\none\ntwo\nthree";
    ASSERT_GT(InputEncoder::submitChunks(longPrompt).size(), 3u);
    fixture.node->send("first", fixture.session.id);
    fixture.node->send(longPrompt, fixture.session.id);
    const std::string firstPaste = pasted("first").substr(0, pasted("first").size() - 1);
    // The paste goes out at once; Enter waits.
    ASSERT_TRUE(fixture.typedIs(firstPaste));
    fixture.executor.advance(InputEncoder::enterDelay - std::chrono::milliseconds(1));
    EXPECT_EQ(fixture.typed(), firstPaste);
    // Enter, then the whole second paste, and its Enter after its own pause.
    fixture.executor.advance(std::chrono::milliseconds(1));
    fixture.executor.advance(InputEncoder::enterDelay);
    EXPECT_TRUE(fixture.typedIs(pasted("first") + pasted(longPrompt)));
}

TEST(NodePrompts, InterruptsAreSpacedAndClearWhatTheyLeftBehind) {
    FakeSession fixture;
    fixture.reportStatus();
    const UUID id = fixture.session.id;
    // Nothing to interrupt while claude waits for a prompt.
    fixture.node->interrupt(id);

    fixture.hook("UserPromptSubmit", {{"prompt", "go"}});
    fixture.node->interrupt(id);
    EXPECT_TRUE(fixture.host->core.state.phase.is<SessionState::Phase::Idle>());
    fixture.hook("UserPromptSubmit", {{"prompt", "go on"}});
    fixture.executor.advance(std::chrono::seconds(1));
    fixture.node->interrupt(id); // within 2 s of the last: refused
    fixture.executor.advance(std::chrono::seconds(1));
    fixture.node->interrupt(id);
    ASSERT_TRUE(fixture.typedIs("\x1b\x1b"));

    // The next prompt first clears what the interrupt may have left in claude's input line.
    fixture.node->send("next", id);
    fixture.node->send("after", id);
    fixture.executor.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(fixture.typedIs("\x1b\x1b\x03"));
    fixture.executor.advance(std::chrono::seconds(1));
    EXPECT_TRUE(fixture.typedIs("\x1b\x1b\x03" + pasted("next") + pasted("after")));
}

} // namespace
} // namespace vantle::NodePromptsTests
