/*
 * Checks how pending permission requests turn into their wire form, that the cache over them
 * agrees with building from scratch, and that JSON values cross over unchanged. Most expectations
 * are exact encoded text, so a member that appears, disappears or changes its place fails the
 * test. The cache is instead compared with the builder itself, over a sequence of steps that share
 * one cache. The two request helpers differ in their ids: one gives a fixed id for literal text,
 * the other a random id so that requests can be told apart.
 */
#include "VantleNodeKit/WireBuilders/WireJSONBuilder.h"
#include "VantleNodeKit/WireBuilders/WirePermissionBuilder.h"
#include "VantleNodeKit/WireBuilders/WirePermissionCache.h"
#include "Wire/WireCoding.h"

#include <gtest/gtest.h>

namespace vantle::WirePermissionBuilderTests {
namespace {

const UUID requestID = *UUID::parse("00112233-4455-6677-8899-AABBCCDDEEFF");

// The input has to be valid JSON, because the decoded value is dereferenced directly. Without an
// agent the request carries none, and "agentID" is left out of the text.
PendingPermission request(std::string tool, std::string_view input, std::optional<std::string> agent = {}) {
    return {requestID, std::move(agent), std::move(tool), *JSONValue::decode(input)};
}

TEST(WirePermissionBuilder, ShowsEachRequestAsItsToolAsks) {
    struct Row {
        PendingPermission pending;
        std::string expected;
    };
    // Spliced into the expected texts at its sorted place, after "displayName" and before "input".
    // Keys come out in alphabetical order, in the nested input too, where "new_string" precedes
    // "old_string" although it was given second.
    const std::string id = R"("id":"00112233-4455-6677-8899-AABBCCDDEEFF",)";
    // Titles depend on the tool: the command "rm -rf build" becomes "$ rm -rf build", and /w/a.txt
    // in the folder /w becomes "a.txt". A command that isn't a string, like 5, gives an empty
    // title and no "command" member, yet the input still carries it.
    const Row rows[] = {
        // The whole input goes out, members the node does not read included.
        {request("Bash", R"({"command":"rm -rf build","extra":[1,{"k":null}]})"),
         R"({"answerableQuestion":false,"command":"rm -rf build","displayName":"Bash",)" + id +
             R"("input":{"command":"rm -rf build","extra":[1,{"k":null}]},"title":"$ rm -rf build",)"
             R"("toolName":"Bash"})"},
        {request("Bash", R"({"command":5})", "a1"),
         R"({"agentID":"a1","answerableQuestion":false,"displayName":"Bash",)" + id +
             R"("input":{"command":5},"title":"","toolName":"Bash"})"},
        // An edit's change is worked out from its input.
        {request("Edit", R"({"file_path":"/w/a.txt","old_string":"a","new_string":"b"})"),
         R"({"answerableQuestion":false,"diff":[{"lines":[{"kind":"removed","text":"a"},)"
         R"({"kind":"added","text":"b"}]}],"displayName":"Edit",)" +
             id +
             R"("input":{"file_path":"/w/a.txt","new_string":"b","old_string":"a"},"title":"a.txt",)"
             R"("toolName":"Edit"})"},
        // A request without input stays answerable: its input is null, not missing.
        {request("WebFetch", "null"), R"({"answerableQuestion":false,"displayName":"WebFetch",)" + id +
                                          R"("input":null,"title":"","toolName":"WebFetch"})"},
    };
    for (const Row& row : rows) {
        const WirePermission wire = WirePermissionBuilder::build(row.pending, "/w");
        EXPECT_EQ(WireCoding::write(wire), row.expected) << row.pending.toolName;
        // Reading the text back has to give an equal value, so nothing that counts for equality
        // gets lost on the way.
        EXPECT_EQ(WireCoding::read<WirePermission>(WireCoding::write(wire)), wire);
    }
}

TEST(WirePermissionBuilder, SendsQuestionsInOrderAndSaysWhetherADeviceMayAnswer) {
    struct Row {
        std::string input;
        std::size_t questions;
        bool answerable;
    };
    // One question is enough to make the whole request unanswerable: in the second row the
    // multiSelect one, in the third the one without options. An empty list gives no questions and
    // isn't answerable either.
    const Row rows[] = {
        {R"({"questions":[{"question":"Q","header":"H","options":[{"label":"A","description":"first"},)"
         R"({"label":"B"}]},{"question":"R","options":[{"label":"C"}]}]})",
         2, true},
        {R"({"questions":[{"question":"Q","options":[{"label":"A"}]},)"
         R"({"question":"R","multiSelect":true,"options":[{"label":"B"}]}]})",
         2, false},
        {R"({"questions":[{"question":"Q","options":[]}]})", 1, false},
        {R"({"questions":[]})", 0, false},
    };
    for (const Row& row : rows) {
        const WirePermission wire = WirePermissionBuilder::build(request("AskUserQuestion", row.input), {});
        // Counts absent questions as 0, which alone would let an empty list pass; the next check
        // tells the two apart.
        EXPECT_EQ(wire.questions ? wire.questions->size() : 0, row.questions) << row.input;
        EXPECT_EQ(wire.questions.has_value(), row.questions > 0) << "absent rather than empty";
        EXPECT_EQ(wire.answerableQuestion, row.answerable) << row.input;
    }
    // Taken by value, since the permission it comes from is a temporary. In its text "multiSelect"
    // is written as false although the input leaves it out, while option B, which has no
    // description, gets no such member.
    const auto first = *WirePermissionBuilder::build(request("AskUserQuestion", rows[0].input), {}).questions;
    EXPECT_EQ(WireCoding::write(first[0]),
              R"({"header":"H","multiSelect":false,"options":[{"description":"first",)"
              R"("label":"A"},{"label":"B"}],"question":"Q"})");
    EXPECT_EQ(first[1].question, "R");
    // Another tool's input that looks like questions asks none.
    EXPECT_FALSE(WirePermissionBuilder::build(request("Bash", rows[0].input), {}).questions);
}

// Requests arrive, leave, come back changed under the same id, and the folder changes: the cache
// always gives what building each request afresh gives, in the order held.
TEST(WirePermissionCache, GivesWhatBuildingAfreshGives) {
    // Each request gets a random id of its own, so the edit and the command are two different
    // entries to the cache.
    const auto held = [](std::string tool, std::string_view input) {
        return PendingPermission{UUID::random(), std::nullopt, std::move(tool), *JSONValue::decode(input)};
    };
    const PendingPermission edit =
        held("Edit", R"({"file_path":"/w/a.txt","old_string":"a","new_string":"b"})");
    const PendingPermission bash = held("Bash", R"({"command":"ls"})");
    // The copy keeps the id and differs only in new_string, "c" instead of "b". A cache that
    // looked at the id alone would answer with the old diff.
    PendingPermission changed = edit;
    changed.input = *JSONValue::decode(R"({"file_path":"/w/a.txt","old_string":"a","new_string":"c"})");
    struct Step {
        std::vector<PendingPermission> requests;
        std::optional<std::string> cwd;
    };
    // Each step differs from the one before in the requests, their order or the folder: one is
    // added, the two swap, the folder moves from /w to /, the edit changes, then leaves. At the
    // end it returns with its first input and no folder, so nothing kept from earlier steps may
    // leak through.
    const Step steps[] = {
        {{}, "/w"},          {{edit}, "/w"},         {{edit, bash}, "/w"}, {{bash, edit}, "/w"},
        {{edit, bash}, "/"}, {{changed, bash}, "/"}, {{bash}, "/"},        {{edit}, std::nullopt},
    };
    // Shared by all steps; a new cache for each would never have anything old to reuse.
    WirePermissionCache cache;
    for (const Step& step : steps) {
        std::vector<WirePermission> fresh;
        for (const PendingPermission& request : step.requests) {
            fresh.push_back(WirePermissionBuilder::build(request, step.cwd));
        }
        EXPECT_EQ(cache.build(step.requests, step.cwd), fresh) << step.requests.size() << " requests";
    }
}

// Each text is checked twice: the converted value against one read straight from the text, and its
// written form against JSONValue's own encoding. The quoted "1" makes sure that a string of digits
// stays a string.
TEST(WireJSONBuilder, ConvertsCaseForCaseToTheSameText) {
    for (const char* text :
         {"1.5", "-0", "true", "\"1\"", "null", "[]", "{}", R"({"a":[1,"s/t",null,{"n":{}}],"d":false})"}) {
        const JSONValue value = *JSONValue::decode(text);
        const WireJSON wire = WireJSONBuilder::from(value);
        EXPECT_EQ(wire, WireCoding::read<WireJSON>(text).value()) << text;
        EXPECT_EQ(WireCoding::write(wire), value.encode()) << text;
    }
}

} // namespace
} // namespace vantle::WirePermissionBuilderTests
