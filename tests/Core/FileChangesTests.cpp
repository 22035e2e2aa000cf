/*
 * Checks how FileChanges collects the paths of files changed in a session, and how ElapsedTime
 * words a duration. Paths reach the list in two ways: applying takes one live hook event and puts
 * its path first, while merging reads a whole ChatLog and adds what it finds behind what is
 * already listed. Both return a new value, so calls are chained or reassigned. The helpers at the
 * top build the envelopes and log entries that the tests feed in.
 */
#include "Core/ElapsedTime.h"
#include "Core/FileChanges.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vantle::FileChangesTests {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The key is a parameter because Edit and Write name their file under file_path, and NotebookEdit
// under notebook_path.
JSONValue input(std::string_view key, std::string path) {
    return JSONValue(JSONValue::Object{{std::string(key), JSONValue(std::move(path))}});
}

HookEnvelope hook(HookEvent event) {
    return {"s1", {}, {}, {}, {}, {}, std::move(event)};
}
HookEnvelope completed(std::string tool, JSONValue toolInput) {
    return hook({HookEvent::PostToolUse{{std::move(tool), "t", std::move(toolInput), {}}}});
}

TEST(FileChanges, CompletedFileToolsAreRecordedNewestFirst) {
    FileChanges changes = FileChanges::empty()
                              .applying(completed("Edit", input("file_path", "a")))
                              .applying(completed("Write", input("file_path", "b")))
                              .applying(completed("Edit", input("file_path", "a")));
    // The second edit of "a" moves it back to the front instead of listing it twice.
    EXPECT_THAT(changes.paths(), ElementsAre("a", "b"));
    EXPECT_TRUE(changes.contains("b"));

    changes = FileChanges::empty().applying(completed("NotebookEdit", input("notebook_path", "n.ipynb")));
    EXPECT_THAT(changes.paths(), ElementsAre("n.ipynb"));
}

TEST(FileChanges, OtherEventsChangeNothing) {
    // In order: a tool that changes no file, a path under the wrong key for its tool, a path that
    // is not a string, a call that failed, and a call that has not run yet.
    const HookEnvelope unchanged[] = {
        completed("Read", input("file_path", "a")),
        completed("Edit", input("notebook_path", "a")),
        completed("Edit", JSONValue(JSONValue::Object{{"file_path", JSONValue(3)}})),
        hook({HookEvent::PostToolUseFailure{{"Edit", "t", input("file_path", "a"), {}}}}),
        hook({HookEvent::PreToolUse{{"Write", "t", input("file_path", "a"), {}}}}),
    };
    for (const HookEnvelope& envelope : unchanged) {
        EXPECT_EQ(FileChanges::empty().applying(envelope), FileChanges::empty());
    }
}

ChatLog logOf(std::vector<TranscriptEntry> entries) {
    return ChatLog::empty().appending(std::move(entries));
}
TranscriptEntry edit(std::string id, std::string path) {
    return {TranscriptEntry::ToolUse{id, "t" + id, "Edit", input("file_path", std::move(path))}};
}
// The "t" + id matches the one edit builds, which ties a result to its call.
TranscriptEntry result(std::string id, bool isError = false) {
    return {TranscriptEntry::ToolResult{"r", "t" + id, {ToolResultContent::Text{"ok"}}, isError}};
}

TEST(FileChanges, MergingAddsSuccessfulEditsOfTheLogAsOlder) {
    ChatLog log = logOf({edit("1", "x"), result("1"), edit("2", "y"), result("2"), edit("3", "x"), result("3")});
    // Call 3 edits x again after y, so x is the newest and is listed once.
    EXPECT_THAT(FileChanges::empty().merging(log).paths(), ElementsAre("x", "y"));

    FileChanges listed = FileChanges::empty().applying(completed("Write", input("file_path", "z")));
    FileChanges merged = listed.merging(log);
    EXPECT_THAT(merged.paths(), ElementsAre("z", "x", "y"));
    // Merging the same log again must leave the whole value equal, not just its paths.
    EXPECT_EQ(merged.merging(log), merged);
}

TEST(FileChanges, MergingSkipsRunningAndFailedCalls) {
    EXPECT_THAT(FileChanges::empty().merging(logOf({edit("1", "x")})).paths(), IsEmpty());
    EXPECT_THAT(FileChanges::empty().merging(logOf({edit("1", "x"), result("1", true)})).paths(), IsEmpty());
}

// A chat that grows poll by poll, with results that come late, fail, or replace earlier ones, and
// more than one chunk of items: merging each version of it looks only at what changed, and must
// list what merging each version afresh lists.
TEST(FileChanges, MergingAGrowingChatListsWhatMergingItAfreshLists) {
    // Traced for the incremental list: poll 1 finds y, as call 1 has no result yet. Poll 2 adds x
    // behind it, and z fails. Poll 3 adds nothing. Poll 4 turns call 3 into a success and adds v,
    // then z, the newer call first. Poll 5 replaces the failure of call 4 and adds w last.
    const std::vector<std::vector<TranscriptEntry>> polls = {
        {edit("1", "x"), edit("2", "y"), result("2")},
        {result("1"), edit("3", "z"), result("3", true)},
        {edit("4", "w")},
        {result("3"), result("4", true), edit("5", "v"), result("5")},
        {result("4")},
    };
    std::vector<TranscriptEntry> padding;
    for (int i = 0; i < 300; ++i) {
        padding.push_back({TranscriptEntry::UserText{"p" + std::to_string(i), "text"}});
    }
    ChatLog growing = logOf(padding);
    std::vector<TranscriptEntry> all = padding;
    FileChanges incremental = FileChanges::empty().merging(growing);
    FileChanges afresh = incremental;
    for (const auto& entries : polls) {
        growing.append(entries);
        all.insert(all.end(), entries.begin(), entries.end());
        incremental = incremental.merging(growing);
        // A log rebuilt from all entries shares nothing with the growing one, so this merge cannot
        // lean on earlier work.
        afresh = afresh.merging(logOf(all));
        EXPECT_EQ(incremental.paths(), afresh.paths());
    }
    // Each poll's finds are older than what was listed before; all found at once, by their calls.
    EXPECT_THAT(incremental.paths(), ElementsAre("y", "x", "v", "z", "w"));
    // With no earlier list the order is that of the calls, 5 down to 1, whenever their results
    // came.
    EXPECT_THAT(FileChanges::empty().merging(growing).paths(), ElementsAre("v", "w", "z", "y", "x"));
}

TEST(FileChanges, ContainsChangesUnderAFolder) {
    FileChanges changes = FileChanges::empty().applying(completed("Edit", input("file_path", "/w/a.txt")));
    EXPECT_TRUE(changes.containsChanges("/w"));
    EXPECT_TRUE(changes.containsChanges("/w/"));
    // "/wx" begins with "/w" but is a different folder, so a bare prefix match would be wrong.
    EXPECT_FALSE(FileChanges::empty().applying(completed("Edit", input("file_path", "/wx/a.txt"))).containsChanges("/w"));
}

TEST(ElapsedTime, KoreanDurations) {
    // Fractions are cut off, not rounded, and from one hour on the seconds are dropped, so 3659
    // reads as one hour. Negative values and NaN count as 0. Infinity is held at the largest
    // 64-bit count of seconds, 9223372036854775807, which is 2562047788015215 hours and 30
    // minutes.
    const std::pair<double, std::string> cases[] = {
        {0, "0초"},       {-5, "0초"},     {59.9, "59초"},          {60, "1분"},           {61, "1분 1초"},
        {3599, "59분 59초"}, {3600, "1시간"}, {3659, "1시간"},       {3660, "1시간 1분"},   {NAN, "0초"},
        {INFINITY, "2562047788015215시간 30분"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(ElapsedTime::text(seconds), text) << seconds;
    }
}

} // namespace
} // namespace vantle::FileChangesTests
