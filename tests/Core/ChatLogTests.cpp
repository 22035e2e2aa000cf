/*
 * Feeds transcript entries to a ChatLog and checks the chat items that come out. Small builders
 * make the entries. The tests then call appending, which gives back a new log, or append, which
 * changes the log in place. Most entries become one item under their own id, and an id already
 * present is ignored. Results and patches instead find an earlier tool by its toolUseID and fill
 * it in, so they must come after the call. The last test checks that a copied log is unaffected
 * when the original grows.
 */
#include "Core/ChatLog.h"

#include <gtest/gtest.h>

namespace vantle::ChatLogTests {
namespace {

using Entry = TranscriptEntry;
using Entries = std::vector<TranscriptEntry>;

Entry userText(std::string id, std::string text) {
    return {Entry::UserText{std::move(id), std::move(text)}};
}
Entry assistantText(std::string id, std::string text) {
    return {Entry::AssistantText{std::move(id), std::move(text)}};
}
// The first id is the chat item's own and is what duplicates are judged by; toolUseID is what
// results and patches look for. JSONValue() is an empty input, as these tests do not look at it.
Entry toolUse(std::string id, std::string toolUseID, std::string name = "Bash") {
    return {Entry::ToolUse{std::move(id), std::move(toolUseID), std::move(name), JSONValue()}};
}
// The results built here share the entry id "r". Two of them can still both take effect on one
// tool, because a result is matched by toolUseID and not dropped as a duplicate.
Entry toolResult(std::string toolUseID, std::string text, bool isError = false) {
    return {Entry::ToolResult{"r", std::move(toolUseID), {ToolResultContent::Text{std::move(text)}}, isError}};
}
Entry malformed() {
    return {Entry::Malformed{}};
}

// The item at this position must be a tool, since the pointer from as is dereferenced directly.
const ChatTool& toolAt(const ChatLog& log, std::size_t position) {
    return *log.items()[position].as<ChatTool>();
}

TEST(ChatLog, EntriesBecomeItemsOnceByID) {
    Entries entries{userText("u1", "hi"),
                    {Entry::Thinking{"a1#0"}},
                    assistantText("a1#1", "hello"),
                    toolUse("a1#2", "t1"),
                    {Entry::Command{"c1", "/model", "opus"}},
                    {Entry::CommandOutput{"c2", "ok"}},
                    {Entry::ShellCommand{"c3", "ls"}},
                    {Entry::Interrupted{"i1"}},
                    {Entry::APIError{"e1", "API Error: 529"}},
                    {Entry::CompactBoundary{"b1"}},
                    malformed()};
    ChatLog once = ChatLog::empty().appending(entries);
    // Eleven entries go in, but thinking and the malformed line make no item, which leaves nine.
    // The tool is therefore at position 2, and the compact boundary is last at 8.
    ASSERT_EQ(once.items().size(), 9u);
    EXPECT_EQ(once.items()[0], (ChatItem{ChatItem::User{"u1", "hi"}}));
    EXPECT_EQ(once.items()[2], (ChatItem{ChatTool{"a1#2", "t1", "Bash", JSONValue(), std::nullopt, false, {}}}));
    EXPECT_EQ(once.items()[3], (ChatItem{ChatItem::Command{"c1", "/model", "opus"}}));
    EXPECT_EQ(once.items()[8].id(), "b1");
    EXPECT_EQ(once.malformedLines(), 1);

    ChatLog twice = once.appending(entries);
    EXPECT_EQ(twice.items(), once.items());
    EXPECT_EQ(twice.malformedLines(), 2) << "malformed entries carry no id";
}

TEST(ChatLog, IDsAreSharedByEveryKindAndTheFirstWins) {
    // The ids are compared across kinds, so the command is dropped although the earlier "x" is a
    // user text.
    ChatLog log = ChatLog::empty().appending({userText("x", "prompt"), {Entry::Command{"x", "/clear", ""}}});
    ASSERT_EQ(log.items().size(), 1u);
    EXPECT_TRUE(log.items()[0].is<ChatItem::User>());
}

TEST(ChatLog, ResultsAndPatchesReplaceTheToolWhereItStands) {
    ChatLog log = ChatLog::empty().appending({toolUse("a#0", "t1", "Edit"), userText("u", "next")});
    // The result changes the tool at position 0 although a user text follows it, so the log stays
    // at two items and the order holds.
    log.append({toolResult("t1", "failed", true)});
    log.append({toolResult("t1", "done")});
    DiffHunk hunk{1, {{DiffLine::Kind::added, "x"}}};
    // The patch is added beside the result and does not clear it: the checks below find both
    // "done" and the hunk.
    log.append({{Entry::FilePatch{"t1", {hunk}}}});

    ASSERT_EQ(log.items().size(), 2u);
    const ChatTool& tool = toolAt(log, 0);
    EXPECT_EQ(tool.id, "a#0");
    EXPECT_EQ(tool.name, "Edit");
    EXPECT_EQ(tool.result->text(), "done");
    EXPECT_FALSE(tool.isError) << "the later result replaces the error flag too";
    EXPECT_EQ(tool.patch, std::vector{hunk});
}

TEST(ChatLog, AResultBeforeItsCallIsNotHeldBack) {
    ChatLog log = ChatLog::empty().appending({toolResult("t1", "early"), {Entry::FilePatch{"t1", {{}}}}});
    // Comparing with the empty log shows that nothing is remembered about the early result and
    // patch, so the call appended next starts without either.
    EXPECT_EQ(log, ChatLog::empty());
    log.append({toolUse("a#0", "t1")});
    EXPECT_FALSE(toolAt(log, 0).result);
    EXPECT_TRUE(toolAt(log, 0).patch.empty());
}

TEST(ChatLog, TheLaterOfTwoCallsWithOneToolUseIDTakesTheResult) {
    // The item ids differ, so both calls become items. The lookup by t1 leads to the later one,
    // and the earlier stays without a result.
    ChatLog log = ChatLog::empty().appending({toolUse("a#0", "t1"), toolUse("b#0", "t1"), toolResult("t1", "r")});
    EXPECT_FALSE(toolAt(log, 0).result);
    EXPECT_EQ(toolAt(log, 1).result->text(), "r");
}

TEST(ChatLog, BlankAssistantTextIsDroppedWithoutRecordingItsID) {
    // The text mixes ASCII blanks with a no-break space, and both count as blank. Its id must stay
    // free, because the real text may still arrive under it, as it does below; that text keeps its
    // outer spaces.
    ChatLog log = ChatLog::empty().appending({assistantText("a#0", " \n\t\u00a0\r\n")});
    EXPECT_TRUE(log.items().empty());
    log.append({assistantText("a#0", "  real ")});
    ASSERT_EQ(log.items().size(), 1u);
    EXPECT_EQ(log.items()[0], (ChatItem{ChatItem::Assistant{"a#0", "  real "}}));
}

TEST(ChatLog, EmptyUserTextIsAnItem) {
    // Unlike assistant text, an empty user text is kept.
    ChatLog log = ChatLog::empty().appending({userText("u", "")});
    EXPECT_EQ(log.items(), (ChatItems{{ChatItem::User{"u", ""}}}));
}

TEST(ChatLog, ThinkingAndEmptyListsChangeNothing) {
    ChatLog log = ChatLog::empty().appending({userText("u", "x")});
    EXPECT_EQ(log.appending({{Entry::Thinking{"t"}}}), log);
    EXPECT_EQ(log.appending({}), log);
}

TEST(ChatLog, FirstUserTextIsTheFirstUserItem) {
    EXPECT_EQ(ChatLog::empty().firstUserText(), std::nullopt);
    ChatLog log = ChatLog::empty().appending(
        {assistantText("a", "hi"), {Entry::Command{"c", "/model", ""}}, userText("u1", " first "), userText("u2", "x")});
    // The assistant text and the command before it are passed over, u1 wins over u2, and the text
    // is returned untrimmed.
    EXPECT_EQ(log.firstUserText(), " first ");
}

TEST(ChatLog, SkippingOnlyChangesTheSkippedBytes) {
    ChatLog log = ChatLog::empty().appending({userText("u", "x")});
    ChatLog skipped = log.skipping(42);
    EXPECT_EQ(skipped.skippedBytes(), 42u);
    EXPECT_EQ(skipped.items(), log.items());
    // The skipped byte count takes part in equality, so logs with the same items can still differ.
    EXPECT_NE(skipped, log);
}

TEST(ChatLog, CopiesKeepTheirItemsWhileTheOriginalGrows) {
    ChatLog log;
    for (int i = 0; i < 300; ++i) {
        log.append({toolUse("a" + std::to_string(i), "t" + std::to_string(i))});
    }
    ChatLog before = log;
    // Taken while the copy above is alive. The next append replaces items 0 and 299 and adds one,
    // and item 5 must not be moved or copied by that.
    const ChatItem* unchanged = &log.items()[5];
    log.append({toolResult("t299", "r"), toolResult("t0", "r"), userText("u", "x")});

    EXPECT_FALSE(toolAt(before, 299).result);
    EXPECT_FALSE(toolAt(before, 0).result);
    EXPECT_EQ(before.items().size(), 300u);
    EXPECT_EQ(toolAt(log, 299).result->text(), "r");
    EXPECT_EQ(toolAt(log, 0).result->text(), "r");
    EXPECT_EQ(&log.items()[5], unchanged) << "an untouched item keeps its address";

    // A copy that is appended to finds its items by id like the original.
    ChatLog grown = before.appending({toolResult("t150", "late"), userText("a7", "dup")});
    EXPECT_EQ(toolAt(grown, 150).result->text(), "late");
    EXPECT_EQ(grown.items().size(), 300u);
}

} // namespace
} // namespace vantle::ChatLogTests
