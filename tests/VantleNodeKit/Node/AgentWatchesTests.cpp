/*
 * Drives the watches that send a sub-agent's chat to the devices following it. Tests append JSON
 * lines to transcript files under a temporary folder, step a manual executor by one poll interval,
 * and read which chat deltas reached each device. One fixture holds the watches directly; the
 * other goes through a whole node, with paired devices and client messages. Nothing happens until
 * an executor is run, so each test writes its files first, then steps, then looks.
 */
#include "Core/SubagentPaths.h"
#include "NodeFixture.h"
#include "VantleNodeKit/Node/AgentWatches.h"

#include <filesystem>
#include <fstream>

namespace vantle::AgentWatchesTests {

namespace {

using namespace std::chrono_literals;
using test::Device;
using test::NodeFixture;
using test::TemporaryFolder;
using M = ClientMessage;

// The id and text go into the JSON unescaped, so they must hold no quotes, backslashes or line
// breaks. The closing newline ends the record.
std::string userLine(const std::string& id, const std::string& text) {
    return R"({"type":"user","uuid":")" + id + R"(","message":{"role":"user","content":")" + text + "\"}}\n";
}

// A reply carries its text in an array of content blocks, where a user line has a plain string.
std::string replyLine(const std::string& id, const std::string& text) {
    return R"({"type":"assistant","uuid":")" + id + R"(","message":{"content":[{"type":"text","text":")" +
           text + "\"}]}}\n";
}

// Opening in append mode creates the file even when `lines` is empty. The stream is a temporary,
// so its bytes are flushed and the file closed before the next poll can read it.
void append(const std::filesystem::path& file, const std::string& lines) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::app | std::ios::binary) << lines;
}

// The watches of a session whose claude has a transcript, on virtual time, for devices that follow its
// sub-agents.
struct WatchesFixture {
    // The order matters: the folder and executor are used by the members below them, and are
    // destroyed after them.
    TemporaryFolder folder;
    ManualExecutor executor;
    const std::shared_ptr<SessionHost> host = std::make_shared<SessionHost>(UUID::random(), executor);
    const std::string mainTranscript = (folder / "projects" / "session.jsonl").string();
    // One executor serves as both arguments, so a single run carries the polls and the transcript
    // reads. The lambda holds its own copy of the host pointer rather than `this`, and gives a
    // null host for any other session id.
    const std::shared_ptr<AgentWatches> watches =
        AgentWatches::create(executor, executor, [host = host](const UUID& session) {
            return AgentWatches::Session{session == host->id ? host : nullptr, std::nullopt};
        });

    WatchesFixture() { host->core.transcriptPath = mainTranscript; }
    // A watch left polling would keep its frame past the executor.
    ~WatchesFixture() {
        // The members still exist while this body runs, so the stopped watches can finish on the
        // executor here.
        watches->stopAll();
        executor.runUntilIdle();
    }

    // value() throws when the id gives no path, so this suits only ids that SubagentPaths accepts.
    std::filesystem::path transcriptOf(const std::string& agent) const {
        return SubagentPaths::transcript(agent, mainTranscript).value();
    }
    // Running until idle completes the first poll without moving the clock; later polls need
    // nextPoll().
    void watch(const Device& device, std::optional<std::string> agent,
               std::optional<std::string> toolUseID = {}) {
        watches->follow(device.client, host->id, std::move(agent), std::move(toolUseID));
        executor.runUntilIdle();
    }
    // One more polling step of every watch.
    void nextPoll() { executor.advance(AgentWatches::pollInterval); }
};

// A session of a node whose claude has a transcript, and devices that follow its sub-agents.
struct AgentsFixture : NodeFixture {
    // The base class is built first, so the node and folder are ready for these members.
    const std::shared_ptr<SessionHost> host = addSession();
    const std::string mainTranscript = (folder / "projects" / "session.jsonl").string();

    AgentsFixture() { host->core.transcriptPath = mainTranscript; }

    std::filesystem::path transcriptOf(const std::string& agent) const {
        return SubagentPaths::transcript(agent, mainTranscript).value();
    }
    // Each device pairs with a freshly issued code and so has its own token. Tests take count()
    // after this, which leaves the messages of signing in out of what they compare.
    Device authenticated() {
        Device device;
        node->connect(device.client);
        say(device, {M::Auth{node->pairing.pair(node->pairing.issueCode(), "폰").value().token}});
        return device;
    }
    void say(const Device& device, ClientMessage message) {
        run(node->receive(std::move(message), device.client));
    }
    void watch(const Device& device, std::optional<std::string> agent,
               std::optional<std::string> toolUseID = {}) {
        // With neither an agent nor a tool use id, this message ends the device's watch.
        say(device, {M::FocusAgent{host->id, std::move(agent), std::move(toolUseID)}});
    }
    // One more polling step of every watch.
    void nextPoll() { executor.advance(AgentWatches::pollInterval); }
};

// The sub-agent chats a device received from `from` on, as (agent, from, segment count, total).
struct Sent {
    // A delta covers the segments from `from` up to `from` plus `segments`; a whole chat of two is
    // {"a1", 0, 2, 2}.
    std::string agent;
    std::int64_t from;
    std::size_t segments;
    std::int64_t total;
    bool operator==(const Sent&) const = default;
};

// `from` is a place in the device's list of messages, usually an earlier count(), and not a
// segment number. Messages of other kinds are skipped.
std::vector<Sent> agentChats(const Device& device, std::size_t from = 0) {
    std::vector<Sent> sent;
    for (const auto& message : device.received(from)) {
        if (const auto* chat = std::get_if<ServerMessage::AgentChat>(&message.kind))
            sent.push_back({chat->agent, chat->delta.from, chat->delta.segments.size(), chat->delta.total});
    }
    return sent;
}

} // namespace

TEST(AgentWatches, SendsTheWholeChatFirstThenWhatChanged) {
    WatchesFixture fixture;
    const Device device;
    append(fixture.transcriptOf("a1"), userLine("u1", "count the files"));
    const std::size_t before = device.count();

    fixture.watch(device, "a1");
    EXPECT_EQ(agentChats(device, before), (std::vector<Sent>{{"a1", 0, 1, 1}}));

    fixture.nextPoll();
    EXPECT_EQ(agentChats(device, before).size(), 1U) << "a poll that reads nothing sends nothing";

    append(fixture.transcriptOf("a1"), replyLine("r1", "12 files"));
    fixture.nextPoll();
    const auto sent = agentChats(device, before);
    // The delta must end at the new total of 2 without starting over: the reply alone is from 1
    // with one segment, while from 0 with two would be the whole chat again.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1].total, 2);
    EXPECT_EQ(sent[1].from + static_cast<std::int64_t>(sent[1].segments), 2);
    EXPECT_GE(sent[1].from, 1);

    // The same sub-agent focused again is a new watch: the whole chat comes again from the start.
    fixture.watch(device, "a1");
    EXPECT_EQ(agentChats(device, before).back(), (Sent{"a1", 0, 2, 2}));
}

TEST(AgentWatches, AnEmptyTranscriptIsSentOnceAsAnEmptyChat) {
    WatchesFixture fixture;
    const Device device;
    // This makes a file of no bytes, so the watch finds a transcript that has no segments yet.
    append(fixture.transcriptOf("a1"), "");
    const std::size_t before = device.count();

    fixture.watch(device, "a1");
    fixture.nextPoll();
    fixture.nextPoll();
    EXPECT_EQ(agentChats(device, before), (std::vector<Sent>{{"a1", 0, 0, 0}}));
}

TEST(AgentWatches, FindsTheSubAgentOfAToolCallOnceItsMetadataIsWritten) {
    WatchesFixture fixture;
    const Device device;
    const std::size_t before = device.count();
    // Only the tool call is known here, and no metadata names it yet, so the watch has to keep
    // looking.
    fixture.watch(device, std::nullopt, "toolu_1");
    fixture.nextPoll();
    EXPECT_TRUE(agentChats(device, before).empty());

    // The transcript is written before the metadata that links it to the tool call, so its line is
    // there once the agent is found. The chat is then sent under the agent's id, a7.
    const auto transcript = fixture.transcriptOf("a7");
    append(transcript, userLine("u1", "look around"));
    append(SubagentPaths::metaFile(transcript.string()), R"({"agentType":"Explore","toolUseId":"toolu_1"})");
    fixture.nextPoll();
    EXPECT_EQ(agentChats(device, before), (std::vector<Sent>{{"a7", 0, 1, 1}}));
}

TEST(AgentWatches, AnAgentIDThatLeadsOutOfTheSubAgentFolderIsNeverRead) {
    WatchesFixture fixture;
    const Device device;
    // "x/../../../secret" would name projects/secret.jsonl from the folder agent-x of the sub-agents.
    std::filesystem::create_directories(SubagentPaths::directory(fixture.mainTranscript) + "/agent-x");
    append(fixture.folder / "projects" / "secret.jsonl", userLine("u1", "secret"));
    const std::size_t before = device.count();
    // The length of 3 keeps the zero byte inside the last id; without it the string would end at
    // "x".
    for (const std::string& agent : {std::string("x/../../../secret"), std::string("x\\..\\..\\..\\secret"),
                                     std::string(".."), std::string("x\0y", 3)}) {
        fixture.watch(device, agent);
        fixture.nextPoll();
    }
    EXPECT_TRUE(agentChats(device, before).empty());
}

// The node may let the watches go while a feed is still reading for one of them: they go at once, the
// read that comes back sends nothing, and the watch polls no more.
TEST(AgentWatches, GoWhileAFeedReads) {
    // Reads get an executor of their own here, so the test can stop between a poll asking for a
    // read and the read itself.
    TemporaryFolder folder;
    ManualExecutor executor;
    ManualExecutor transcripts;
    const auto host = std::make_shared<SessionHost>(UUID::random(), executor);
    host->core.transcriptPath = (folder / "projects" / "session.jsonl").string();
    append(SubagentPaths::transcript("a1", *host->core.transcriptPath).value(), userLine("u1", "count"));
    auto watches = AgentWatches::create(executor, transcripts, [host](const UUID&) {
        return AgentWatches::Session{host, std::nullopt};
    });
    // Watches the lifetime without extending it.
    const std::weak_ptr<AgentWatches> owner = watches;
    const Device device;
    const std::size_t before = device.count();

    // Only the polling executor runs, which leaves the first poll waiting for a read queued on
    // `transcripts`.
    watches->follow(device.client, host->id, "a1", std::nullopt);
    executor.runUntilIdle();
    watches.reset();
    EXPECT_TRUE(owner.expired()) << "a waiting poll must not keep the watches alive";
    ASSERT_GT(transcripts.runUntilIdle(), 0U) << "the first poll was waiting for its feed";

    // Work on either executor may queue more on the other, so both are run until a round does
    // nothing.
    while (executor.runUntilIdle() + transcripts.runUntilIdle() > 0) {
    }
    // Two intervals pass and no step runs, so no timer was left behind.
    EXPECT_EQ(executor.advance(AgentWatches::pollInterval * 2), 0U);
    EXPECT_TRUE(agentChats(device, before).empty());
}

TEST(NodeAgentWatch, EachDeviceGetsOnlyItsOwnSubAgentUntilItStopsWatching) {
    AgentsFixture fixture;
    const Device first = fixture.authenticated();
    const Device second = fixture.authenticated();
    // The chats differ in length, one segment against two, so a mix-up between the devices would
    // show.
    append(fixture.transcriptOf("a1"), userLine("u1", "first"));
    append(fixture.transcriptOf("a2"), userLine("u2", "second") + replyLine("r2", "done"));
    const std::size_t firstBefore = first.count();
    const std::size_t secondBefore = second.count();

    fixture.watch(first, "a1");
    fixture.watch(second, "a2");
    EXPECT_EQ(agentChats(first, firstBefore), (std::vector<Sent>{{"a1", 0, 1, 1}}));
    EXPECT_EQ(agentChats(second, secondBefore), (std::vector<Sent>{{"a2", 0, 2, 2}}));

    // Neither id, another session in focus and leaving each end a watch.
    const Device third = fixture.authenticated();
    // This watch begins before the counts are taken, so its first chat isn't mistaken for a later
    // one.
    fixture.watch(third, "a1");
    fixture.watch(first, std::nullopt);
    fixture.say(second, {M::Focus{fixture.addSession()->id}});
    fixture.node->disconnect(third.client);
    // Counted after all three watches have ended, so only what the new lines might cause is
    // compared.
    const std::size_t counts[] = {first.count(), second.count(), third.count()};
    append(fixture.transcriptOf("a1"), replyLine("r1", "more"));
    append(fixture.transcriptOf("a2"), replyLine("r3", "more"));
    fixture.nextPoll();
    EXPECT_TRUE(agentChats(first, counts[0]).empty());
    EXPECT_TRUE(agentChats(second, counts[1]).empty());
    EXPECT_TRUE(agentChats(third, counts[2]).empty());
}

TEST(NodeAgentWatch, ClosingASessionOrRemovingItsWorkspaceEndsItsWatchesAlone) {
    // Both ways of ending a session start from a fresh node and must leave the same result.
    for (const bool wholeWorkspace : {false, true}) {
        SCOPED_TRACE(wholeWorkspace ? "workspace removed" : "session closed");
        AgentsFixture fixture;
        // The other session in a workspace of its own.
        const auto elsewhere = fixture.folder / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        const WorkspaceSession otherSession{UUID::random(), UUID::random(), std::nullopt};
        fixture.node->importWorkspaces({WorkspaceList::currentVersion,
                                        {{UUID::random(), "elsewhere", elsewhere.string(), {otherSession}}}});
        const auto other = fixture.node->host(otherSession.id);
        const std::string otherTranscript = (fixture.folder / "projects" / "other.jsonl").string();
        // A transcript of its own gives the other session its own sub-agent files.
        other->core.transcriptPath = otherTranscript;
        const auto otherAgent = SubagentPaths::transcript("a2", otherTranscript).value();
        append(fixture.transcriptOf("a1"), userLine("u1", "first"));
        append(otherAgent, userLine("u2", "second"));

        const Device closing = fixture.authenticated();
        const Device staying = fixture.authenticated();
        // A watch holds its device: what holds each one without a watch.
        const long unwatched[] = {closing.client.use_count(), staying.client.use_count()};
        fixture.watch(closing, "a1");
        fixture.say(staying, {M::FocusAgent{other->id, "a2", std::nullopt}});
        // Confirms that a watch does raise the count; otherwise the comparison after closing would
        // prove nothing.
        ASSERT_GT(closing.client.use_count(), unwatched[0]);
        ASSERT_GT(staying.client.use_count(), unwatched[1]);

        if (wholeWorkspace)
            fixture.node->removeWorkspace(fixture.workspace);
        else
            fixture.node->closeSession(fixture.host->id);
        // The ended watch lets go of its device only once its remaining steps have run.
        fixture.executor.runUntilIdle();
        EXPECT_EQ(closing.client.use_count(), unwatched[0]) << "the watch of the session that went has ended";
        EXPECT_GT(staying.client.use_count(), unwatched[1]);

        // Taken after the close, so the one chat expected below can only come from the new reply.
        const std::size_t before = staying.count();
        append(otherAgent, replyLine("r2", "done"));
        fixture.nextPoll();
        EXPECT_EQ(agentChats(staying, before).size(), 1U) << "the other session's watch goes on";
    }
}

} // namespace vantle::AgentWatchesTests
