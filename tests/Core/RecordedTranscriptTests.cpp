// Transcripts written by the real claude, read as a feed reads them, into the chat devices see.
#include "Core/ChatSegment.h"
#include "Core/FileChanges.h"
#include "Core/SubagentLookup.h"
#include "Core/SubagentPaths.h"
#include "Core/TextDiff.h"
#include "Core/ToolSummary.h"
#include "Core/TranscriptFeed.h"
#include "Platform/Blocking.h"
#include "Platform/ThreadExecutor.h"
#include "Platform/Unicode.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantle::RecordedTranscriptTests {
namespace {

using testing::ElementsAre;
using Lines = std::vector<std::string>;

// The project path used inside the recordings. Titles are shown relative to it, so
// /home/dev/project/README.md reads as "README.md" below.
const std::string projectFolder = "/home/dev/project";

std::string recording(const std::string& name) {
    return test::testsPath("fixtures/transcripts/") + name;
}

// The start of a text, enough to tell items apart.
std::string start(std::string_view text) {
    std::string_view kept = Unicode::graphemePrefix(text, 50);
    return std::string(kept) + (kept.size() < text.size() ? "…" : "");
}

std::string render(const ChatTool& tool) {
    std::string state = !tool.result ? "running" : tool.isError ? "error" : "done";
    return ToolSummary::displayName(tool.name) + " · " + ToolSummary::title(tool.name, tool.input, projectFolder) +
           " → " + state;
}

// Tries one kind after another and prints a prefix per kind, so a wrong kind shows in the expected
// list as plainly as a wrong text. The last line takes what is left: a kind without a branch here
// would be printed as "compacted".
std::string render(const ChatItem& item) {
    if (const auto* user = item.as<ChatItem::User>()) {
        return "user: " + start(user->text);
    }
    if (const auto* assistant = item.as<ChatItem::Assistant>()) {
        return "assistant: " + start(assistant->text);
    }
    if (const auto* tool = item.as<ChatTool>()) {
        return "tool " + render(*tool);
    }
    if (const auto* command = item.as<ChatItem::Command>()) {
        return "command: " + command->name + " " + command->args;
    }
    if (const auto* output = item.as<ChatItem::CommandOutput>()) {
        return "output: " + start(output->text);
    }
    if (const auto* error = item.as<ChatItem::APIError>()) {
        return "api error: " + start(error->text);
    }
    return item.is<ChatItem::Interrupted>() ? "interrupted" : "compacted";
}

// Single items are shown by ID rather than by text, which lets a test prove that a segment holds
// that very item of the log. A command carries its output with it, or "-" while there is none.
std::string render(const ChatSegment& segment) {
    if (const auto* group = segment.as<ChatSegment::Tools>()) {
        return "tools: " + ChatSegment::summary(group->tools);
    }
    if (const auto* command = segment.as<ChatSegment::Command>()) {
        return "command: " + command->label + " | " + start(command->output.value_or("-"));
    }
    return "item " + segment.as<ChatSegment::Item>()->item.id();
}

// Joins a hunk into one string: "@" and the new start line, or "?" if unknown, then each line
// behind a two-character mark. Context "# demo", an empty context line and a removed "A tiny…"
// give "@1  # demo   -A tiny…", where the three blanks are the empty line's mark and the blank of
// " -".
std::string render(const DiffHunk& hunk) {
    std::string text = "@" + (hunk.newStart ? std::to_string(*hunk.newStart) : "?");
    for (const DiffLine& line : hunk.lines) {
        text += line.kind == DiffLine::Kind::added ? " +" : line.kind == DiffLine::Kind::removed ? " -" : "  ";
        text += line.text;
    }
    return text;
}

class RecordedTranscript : public testing::Test {
protected:
    // Waits for both calls, so the log is what one poll found after the feed switched files. A
    // poll with nothing to report becomes an empty log.
    ChatLog follow(const std::string& path) {
        blocking(executor, feed.follow(path));
        std::optional<ChatLog> log = blocking(executor, feed.poll());
        return log.value_or(ChatLog::empty());
    }
    ChatLog read(const std::string& name) { return follow(recording(name)); }

    static Lines items(const ChatLog& log) {
        Lines rendered;
        for (const ChatItem& item : log.items()) {
            rendered.push_back(render(item));
        }
        return rendered;
    }
    static Lines segments(const ChatLog& log) {
        Lines rendered;
        for (const ChatSegment& segment : ChatSegment::build(log.items())) {
            rendered.push_back(render(segment));
        }
        return rendered;
    }
    // The item has to be a tool call, since the cast result is used unchecked. The input goes in
    // beside the recorded patch, so hunks can still be made when the patch is empty.
    static Lines diff(const ChatItem& item) {
        const ChatTool& tool = *item.as<ChatTool>();
        Lines rendered;
        for (const DiffHunk& hunk : TextDiff::forTool(tool.name, tool.input, tool.patch)) {
            rendered.push_back(render(hunk));
        }
        return rendered;
    }

    // Declared before the feed, which is constructed from it: members are built in this order and
    // destroyed in reverse, so the executor outlives the feed.
    ThreadExecutor executor;
    TranscriptFeed feed{executor};
};

TEST_F(RecordedTranscript, AnEditWithItsRecordedPatch) {
    ChatLog log = read("edit.jsonl");
    EXPECT_THAT(items(log), ElementsAre("user: SCN_EDIT Improve the README.", "tool Read · README.md → done",
                                        "assistant: Now I will edit the README.", "tool Edit · README.md → done",
                                        "assistant: I edited README.md. Tool said: The file /home/dev/…"));
    // The Read is folded into a tools segment, even alone, while the Edit stays an item of its
    // own.
    EXPECT_THAT(segments(log), ElementsAre("item " + log.items()[0].id(), "tools: 도구 1번 · 읽기 1",
                                           "item " + log.items()[2].id(), "item " + log.items()[3].id(),
                                           "item " + log.items()[4].id()));
    EXPECT_THAT(diff(log.items()[3]), ElementsAre("@1  # demo   -A tiny demo project. +A tiny demo project, edited by "
                                                  "the stub model.    It holds one small C source file."));
    EXPECT_THAT(FileChanges::empty().merging(log).paths(), ElementsAre("/home/dev/project/README.md"));
    EXPECT_EQ(log.firstUserText(), "SCN_EDIT Improve the README.");
    // Without these two checks a line that failed to parse could vanish unnoticed from the lists
    // above.
    EXPECT_EQ(log.malformedLines(), 0);
    EXPECT_EQ(log.skippedBytes(), 0u);
}

TEST_F(RecordedTranscript, AWriteWithoutPatchShowsItsContentAsAdded) {
    ChatLog log = read("write.jsonl");
    EXPECT_THAT(items(log), ElementsAre("user: SCN_WRITE Write some notes.", "tool Write · notes.txt → done",
                                        "assistant: I wrote notes.txt. Tool said: File created success…"));
    EXPECT_TRUE(log.items()[1].as<ChatTool>()->patch.empty()) << "claude recorded an empty patch";
    EXPECT_THAT(diff(log.items()[1]), ElementsAre("@1 +Notes written by the stub model. +Second line."));
    EXPECT_THAT(FileChanges::empty().merging(log).paths(), ElementsAre("/home/dev/project/notes.txt"));
}

TEST_F(RecordedTranscript, ARefusedCallIsAnError) {
    ChatLog log = read("bash-deny.jsonl");
    EXPECT_THAT(items(log), ElementsAre("user: SCN_BASH Create a file and list the folder.",
                                        "assistant: I will run a command.",
                                        "tool Bash · Create a file and list the folder → error",
                                        "assistant: The command finished. Tool error: 사용자가 Vantle Code…"));
    EXPECT_EQ(log.items()[2].as<ChatTool>()->result->text(), "사용자가 Vantle Code에서 거부했어요.");
}

TEST_F(RecordedTranscript, ASubagentAndItsOwnTranscript) {
    ChatLog log = read("agent.jsonl");
    EXPECT_THAT(items(log), ElementsAre("user: SCN_AGENT Count the project files with a sub-agent…",
                                        "assistant: I will start a sub-agent.", "tool Agent · Count project files → done",
                                        "assistant: The sub-agent is running in the background; I will…",
                                        "assistant: The background sub-agent finished: it counted 3 fi…"))
        << "the task notification claude sent itself is not a prompt";
    const ChatTool& agent = *log.items()[2].as<ChatTool>();
    std::optional<std::string> agentID = SubagentLookup::agentID(agent.toolUseID, recording("agent.jsonl"));
    ASSERT_EQ(agentID, "a5c002e1c87917a74");

    // The same feed now moves to the sub-agent's file, whose path is derived from the parent
    // transcript and the ID.
    ChatLog subagent = follow(*SubagentPaths::transcript(*agentID, recording("agent.jsonl")));
    EXPECT_THAT(items(subagent),
                ElementsAre("user: SUBAGENT_TASK: count the files in the project fold…",
                            "assistant: Sub-agent answer: the project folder holds 3 files…"));
}

TEST_F(RecordedTranscript, CompactionInterruptAPIErrorAndThinking) {
    ChatLog compact = read("compact.jsonl");
    // Five items make four segments, as the command and its output are joined. The line break
    // counts as one of the 50 graphemes kept.
    EXPECT_THAT(segments(compact),
                ElementsAre(testing::StartsWith("item "), testing::StartsWith("item "), testing::StartsWith("item "),
                            "command: /compact | Compacted (ctrl+o to see full summary)\nPreCompact …"));
    EXPECT_THAT(items(compact),
                ElementsAre("user: SCN_TEXT Say hello before compaction.", testing::StartsWith("assistant: Hello"),
                            "compacted", "command: /compact ", testing::StartsWith("output: Compacted")))
        << "the compaction summary is not a prompt";
    EXPECT_THAT(items(read("interrupt.jsonl")),
                ElementsAre("user: SCN_SLOW Write a very long answer.", testing::StartsWith("assistant: Slow line 1"),
                            "interrupted", "user: SCN_TEXT Say hello after the interrupt.",
                            testing::StartsWith("assistant: Hello")));
    EXPECT_THAT(items(read("api-error.jsonl")),
                ElementsAre("user: SCN_APIERR This request fails.",
                            "api error: API Error: 400 Stub: this request was refused on p…"));
    EXPECT_THAT(items(read("thinking.jsonl")), ElementsAre("user: SCN_THINK What is six times seven?",
                                                           "assistant: After thinking: the answer is 42."));
}

TEST_F(RecordedTranscript, AResumedSessionAppendsToTheSameFile) {
    const std::string bytes = test::readFile(recording("resumed.jsonl"));
    // Ends up as the offset just past the 40th line break, so the first part holds whole lines.
    // The recording must have that many: a failed find returns npos, and npos + 1 wraps to 0.
    std::size_t beforeResume = 0;
    for (int line = 0; line < 40; ++line) {
        beforeResume = bytes.find('\n', beforeResume) + 1;
    }
    test::TemporaryFolder folder;
    const std::filesystem::path file = folder / "session.jsonl";
    test::writeFile(file, bytes.substr(0, beforeResume));
    ChatLog before = follow(file.string());
    EXPECT_THAT(items(before), ElementsAre("user: SCN_TEXT Say hello.", testing::StartsWith("assistant: Hello")));

    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the next poll. Append mode keeps the first part in place.
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes.substr(beforeResume);
    // Just a poll, without another follow: the feed has to pick up the added lines from where it
    // stopped.
    ChatLog after = *blocking(executor, feed.poll());
    EXPECT_THAT(items(after), ElementsAre("user: SCN_TEXT Say hello.", testing::StartsWith("assistant: Hello"),
                                          "user: SCN_TEXT Say hello again after resuming.",
                                          testing::StartsWith("assistant: Hello")));
    // Compares addresses, not values: both logs must share the same stored item. It works because
    // `before` is still alive, so its address can't have been reused.
    EXPECT_EQ(&after.items()[0], &before.items()[0]) << "the chat before the resume is kept, not rebuilt";
}

} // namespace
} // namespace vantle::RecordedTranscriptTests
