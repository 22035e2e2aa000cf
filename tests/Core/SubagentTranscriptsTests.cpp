/*
 * Checks where subagent transcripts and their metadata files lie beside a main transcript, how the
 * metadata decodes, and how a tool call is traced to its subagent. The lookup joins the parts:
 * from the main transcript's path it finds the subagents folder, reads the metadata there, matches
 * the tool use ID and takes the agent ID from the file's name. Path and decoding tests work on
 * plain strings, and the lookup tests build a temporary folder or use a recorded one.
 */
#include "Core/SubagentLookup.h"
#include "Core/SubagentMeta.h"
#include "Core/SubagentPaths.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestsPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vantle::SubagentTranscriptsTests {
namespace {

TEST(SubagentPaths, LayoutBesideTheMainTranscript) {
    EXPECT_EQ(SubagentPaths::directory("/p/s.jsonl"), "/p/s/subagents");
    EXPECT_EQ(SubagentPaths::transcript("a1", "/p/s.jsonl"), "/p/s/subagents/agent-a1.jsonl");
    EXPECT_EQ(SubagentPaths::metaFile("/p/s/subagents/agent-a1.jsonl"), "/p/s/subagents/agent-a1.meta.json");
    EXPECT_EQ(SubagentPaths::agentID("/p/s/subagents/agent-a1.jsonl"), "a1");
}

TEST(SubagentPaths, AgentIDFromTheFileName) {
    // An empty ID is still an ID, so the result here is an empty string and not nullopt. A ".meta"
    // before the extension rules a name out, and in the last case the folder's matching name is
    // ignored in favour of the final path component.
    EXPECT_EQ(SubagentPaths::agentID("agent-.jsonl"), "");
    EXPECT_EQ(SubagentPaths::agentID("agent-x.meta.jsonl"), std::nullopt);
    EXPECT_EQ(SubagentPaths::agentID("foo.jsonl"), std::nullopt);
    EXPECT_EQ(SubagentPaths::agentID("/d/agent-x.json"), std::nullopt);
    EXPECT_EQ(SubagentPaths::agentID("agent-.jsonl/agent-b.jsonl"), "b");
}

TEST(SubagentPaths, IDsThatLeadOutOfTheFolderAreRefused) {
    // The explicit length 3 keeps the NUL inside the last ID; built from the bare literal, the
    // string would end at "a". A single dot within an ID stays allowed, as "a.b" below shows.
    for (const std::string& id : std::vector<std::string>{"../../x", "a/b", "a\\b", "..", std::string("a\0b", 3)}) {
        EXPECT_EQ(SubagentPaths::transcript(id, "/p/s.jsonl"), std::nullopt) << id;
    }
    EXPECT_TRUE(SubagentPaths::transcript("a.b", "/p/s.jsonl"));
}

TEST(SubagentMeta, DecodesTheRecordedFile) {
    const std::string recorded =
        test::readFile(test::testsPath("fixtures/transcripts/agent/subagents/agent-a5c002e1c87917a74.meta.json"));
    EXPECT_EQ(SubagentMeta::decode(recorded),
              (SubagentMeta{"general-purpose", "Count project files", "toolu_stubBTro09r7ezfRlH0KvVKT7C0k"}));
    // A null description counts as absent, whereas a missing agentType or a field of the wrong
    // type, such as a numeric toolUseId, rejects the whole object.
    EXPECT_EQ(SubagentMeta::decode(R"({"agentType":"x","description":null})"), (SubagentMeta{"x", {}, {}}));
    for (const char* bad : {R"({"description":"d"})", R"({"agentType":3})", R"({"agentType":"x","toolUseId":5})",
                            R"(["agentType"])", "{"}) {
        EXPECT_FALSE(SubagentMeta::decode(bad)) << bad;
    }
}

class SubagentLookupTest : public testing::Test {
protected:
    // The first call also creates the subagents folder, so a check for the missing folder has to
    // come before it.
    void meta(const std::string& name, const std::string& json) {
        std::filesystem::create_directories(folder / "s" / "subagents");
        test::writeFile(folder / "s" / "subagents" / name, json);
    }
    std::optional<std::string> lookup(const std::string& toolUseID) {
        return SubagentLookup::agentID(toolUseID, (folder / "s.jsonl").string());
    }

    test::TemporaryFolder folder;
};

TEST_F(SubagentLookupTest, FindsTheAgentOfAToolCall) {
    EXPECT_EQ(lookup("t1"), std::nullopt) << "no folder";
    // agent-a matches the tool use ID but has no agentType, so it does not decode and the search
    // moves on to agent-b. The unknown "extra" key in agent-b does no harm, and the broken agent-d
    // must not end the search.
    meta("agent-a.meta.json", R"({"description":"no type","toolUseId":"t1"})");
    meta("agent-b.meta.json", R"({"agentType":"Explore","toolUseId":"t1","extra":[1]})");
    meta("agent-c.meta.json", R"({"agentType":"Explore","toolUseId":"t1"})");
    meta("agent-d.meta.json", "not json");
    meta("agent-e.jsonl", R"({"agentType":"Explore","toolUseId":"t2"})");
    meta("other.meta.json", R"({"agentType":"Explore","toolUseId":"t3"})");
    EXPECT_EQ(lookup("t1"), "b") << "the first in name order with a type";
    EXPECT_EQ(lookup("t2"), std::nullopt) << "not a metadata file";
    EXPECT_EQ(lookup("t3"), std::nullopt) << "a match whose name is not agent-<id>";

    // Opening a pipe for reading blocks until a writer appears, so a lookup that opened this one
    // would hang. "agent-0" and "agent-1" sort before "agent-b", which puts both obstacles ahead
    // of the expected match.
    ASSERT_EQ(::mkfifo((folder / "s" / "subagents" / "agent-0.meta.json").c_str(), 0600), 0);
    std::filesystem::create_directories(folder / "s" / "subagents" / "agent-1.meta.json");
    EXPECT_EQ(lookup("t1"), "b") << "a pipe or a folder by a metadata file's name is skipped unread";
}

TEST(SubagentLookup, FindsTheRecordedSubagent) {
    const std::string main = test::testsPath("fixtures/transcripts/agent.jsonl");
    // The tool use ID is the one held by the recorded metadata file decoded above, and the
    // expected agent ID is part of that file's name.
    EXPECT_EQ(SubagentLookup::agentID("toolu_stubBTro09r7ezfRlH0KvVKT7C0k", main), "a5c002e1c87917a74");
}

} // namespace
} // namespace vantle::SubagentTranscriptsTests
