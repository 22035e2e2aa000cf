/*
 * Checks that the incremental chat builder stays in step with a full rebuild, first on random
 * edits, then on a small fixed chat and last on recorded transcripts. Follower carries the state
 * between updates: the builder under test and the previous full list, from which the expected
 * delta is computed. Updates therefore have to reach one Follower in chat order, and each chat
 * needs a new one. The recorded sessions go a step further and hand the encoded deltas to a Python
 * script together with the list they should lead to.
 */
#include "Core/ChatLog.h"
#include "Core/TranscriptParser.h"
#include "Support/TestsPath.h"
#include "VantleNodeKit/WireBuilders/WireChatBuilder.h"
#include "VantleNodeKit/WireBuilders/WireSegmentBuilder.h"
#include "Wire/PythonPeer.h"
#include "Wire/ServerMessage.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace vantle::WireChatBuilderTests {
namespace {

using Segments = std::vector<WireSegment>;

// Builds like the builder and checks it against the whole build and ChatDelta::between.
class Follower {
public:
    std::optional<ChatDelta> update(const ChatItems& items, const std::optional<std::string>& cwd) {
        const Segments whole = WireSegmentBuilder::build(items, cwd);
        auto delta = builder.update(items, cwd);
        // The empty answer is compared too: the builder has to report no change exactly when
        // between finds none.
        EXPECT_EQ(delta, ChatDelta::between(previous, whole)) << items.size() << " items";
        EXPECT_EQ(builder.segments(), whole);
        // Moves on after every update, with or without a delta; otherwise the next expected delta
        // would start from an older list than the builder's.
        previous = whole;
        return delta;
    }

    WireChatBuilder builder;
    Segments previous;
};

// The serial goes into the id, so items of one chat never share one as long as the caller keeps
// counting up. Cases 6 to 8 fall to the default, which makes about a third of the items tools.
ChatItem randomItem(std::mt19937& random, int serial) {
    const std::string id = "i" + std::to_string(serial);
    static const char* const toolNames[] = {"Read", "Bash", "Grep", "Edit", "Write", "Task", "Agent"};
    switch (random() % 9) {
    case 0:
        return {ChatItem::User{id, "prompt " + id}};
    case 1:
        return {ChatItem::Assistant{id, "answer " + id}};
    case 2:
        return {ChatItem::Command{id, "/model", random() % 2 ? "opus" : ""}};
    case 3:
        return {ChatItem::CommandOutput{id, "output " + id}};
    case 4:
        return {ChatItem::ShellCommand{id, "ls"}};
    case 5:
        return {ChatItem::Interrupted{id}};
    default: {
        const std::string name = toolNames[random() % std::size(toolNames)];
        // One input holds the members for file, shell and edit tools alike, so it can go with
        // whichever name was drawn. For serial 5 the path is /w/i5.
        auto input =
            JSONValue::decode(R"({"file_path":"/w/)" + id + R"(","command":"ls","description":"d",)" +
                              R"("old_string":"a","new_string":"b"})");
        return {ChatTool{.id = id, .toolUseID = "toolu_" + id, .name = name, .input = *input}};
    }
    }
}

// Random growth, tool results arriving anywhere (twice over in one edit, too), a new working folder
// and chats that start over: the builder always holds the whole build and answers between's delta.
TEST(WireChatBuilder, HoldsTheWholeBuildAndAnswersBetweensDelta) {
    // The seed is fixed and mt19937's sequence is set by the standard, so a failing run can be
    // repeated.
    std::mt19937 random(11);
    for (int chat = 0; chat < 20; ++chat) {
        Follower follower;
        ChatItems items;
        std::optional<std::string> cwd = "/w";
        int serial = 0;
        for (int step = 0; step < 60; ++step) {
            {
                // The editor lives only inside this block and is gone before the items are
                // replaced or handed to the follower.
                ChatItems::Editor editor(items);
                // Zero to three changes a step. A step with none also covers updates where nothing
                // new arrived.
                for (unsigned change = random() % 4; change > 0; --change) {
                    // An empty chat has to take the append, since the position below is drawn
                    // modulo the size. Otherwise two draws in three append and the third tries to
                    // finish a tool.
                    if (items.empty() || random() % 3 != 0) {
                        editor.push_back(randomItem(random, ++serial));
                        continue;
                    }
                    const std::size_t position = random() % items.size();
                    // A position that holds no tool leaves the chat as it is. A tool that already
                    // has a result gets a new one, such as "r7" in step 7.
                    if (const ChatTool* tool = items[position].as<ChatTool>()) {
                        ChatTool finished = *tool;
                        finished.result =
                            ToolResultContent{ToolResultContent::Text{"r" + std::to_string(step)}};
                        finished.isError = random() % 2;
                        editor.replace(position, {std::move(finished)});
                    }
                }
            }
            // About one step in 25 switches between the folder "/w" and none, which can change
            // segments whose items stayed the same.
            if (random() % 25 == 0) {
                cwd = cwd ? std::nullopt : std::optional<std::string>("/w");
            }
            // About one step in 40 drops the whole chat, this step's edits included, for a single
            // new item.
            if (random() % 40 == 0) {
                items = ChatItems{randomItem(random, ++serial)};
            }
            follower.update(items, cwd);
            // The EXPECTs in the follower don't end the test, so without this one mismatch could
            // be followed by a long run of others.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(WireChatBuilder, AnUnchangedChatGivesNoDelta) {
    Follower follower;
    const ChatItems items{{ChatItem::User{"u", "hi"}}, {ChatItem::Command{"c", "/cost", ""}}};
    // The order of these checks matters, as each starts from the list the one before left behind.
    // Going from nothing to nothing must already give no delta.
    EXPECT_FALSE(follower.update({}, std::nullopt));
    EXPECT_TRUE(follower.update(items, std::nullopt));
    EXPECT_FALSE(follower.update(items, std::nullopt));
    // The same items as new objects build the same list.
    EXPECT_FALSE(follower.update(ChatItems{items[0], items[1]}, std::nullopt));
    // A command takes in the output that follows it: the command segment is sent again.
    EXPECT_EQ(
        follower.update(ChatItems{items[0], items[1], {ChatItem::CommandOutput{"o", "$0.01"}}}, std::nullopt),
        (ChatDelta{
            1, {{.id = "c", .kind = WireSegment::Kind::command, .label = "/cost", .output = "$0.01"}}, 2}));
}

// A file that can't be opened gives an empty list, which then shows up in the caller as a
// recording without steps.
std::vector<std::string> lines(const std::string& name) {
    std::ifstream file(test::testsPath("fixtures/transcripts/") + name);
    std::vector<std::string> read;
    for (std::string line; std::getline(file, line);) {
        read.push_back(line);
    }
    return read;
}

// Transcripts of the real claude, read line by line as a feed reads them: after every delta a Python
// device that applies it holds the node's list.
TEST(WireChatBuilder, APythonDeviceFollowsRecordedSessions) {
    for (const char* recording : {"edit.jsonl", "write.jsonl", "bash-deny.jsonl", "agent.jsonl",
                                  "agent/subagents/agent-a5c002e1c87917a74.jsonl", "compact.jsonl",
                                  "interrupt.jsonl", "api-error.jsonl", "thinking.jsonl", "resumed.jsonl"}) {
        // Failures inside the loop name the recording they belong to.
        SCOPED_TRACE(recording);
        const UUID session = UUID::random();
        Follower follower;
        ChatLog log;
        std::string steps;
        for (const std::string& line : lines(recording)) {
            log.append(TranscriptParser::parse(line));
            if (auto delta = follower.update(log.items(), "/home/dev/project")) {
                // One JSON object a line: "chat" is the encoded message a device would receive,
                // "node" the full list it should hold after applying it. Transcript lines that
                // change no segment add no step.
                steps += R"({"chat":)" + ServerMessage{ServerMessage::Chat{session, *delta}}.encoded() +
                         R"(,"node":)" + WireCoding::write(follower.builder.segments()) + "}\n";
            }
        }
        // Without this, a missing or empty recording would hand the script nothing to compare.
        ASSERT_FALSE(steps.empty());
        const auto output = test::runPythonPeer("replay_chat.py", steps);
        EXPECT_EQ(output.exitCode, 0) << output.standardOutput << output.standardError;
    }
}

} // namespace
} // namespace vantle::WireChatBuilderTests
