/*
 * Feeds hook bodies to HookEnvelope::decode and compares the result with expected values. The
 * table looks at the event alone, using bodies that body() builds around a fixed session id; two
 * plain tests then cover the other envelope fields and the bodies that must be refused. Together
 * they draw the line between two outcomes: a known event that lacks a member it needs still
 * decodes, as Other with the event's name, while a body without a session id, or with a wrongly
 * typed cwd, fails as a whole.
 */
#include "Core/HookEnvelope.h"

#include <gtest/gtest.h>

namespace vantle::HookEnvelopeTests {
namespace {

// Dereferences the decode result without checking it, so callers must pass text that is valid
// JSON.
JSONValue json(std::string_view text) {
    return *JSONValue::decode(text);
}

// A body of the given event with the given further members.
std::string body(std::string_view event, std::string_view members = "") {
    // The members are spliced in raw, without braces or a leading comma: body("Stop",
    // R"("cwd":3)") gives {"session_id":"s1","hook_event_name":"Stop","cwd":3}. With no members
    // the comma has to be left out, or the text would not be JSON.
    std::string text = R"({"session_id":"s1","hook_event_name":")" + std::string(event) + "\"";
    if (!members.empty())
        text += "," + std::string(members);
    return text + "}";
}

// One table row. The name becomes part of the test's name, so it has to be unique in the table and
// made of letters, digits or underscores.
struct EventCase {
    const char* name;
    std::string body;
    HookEvent expected;
};

// GoogleTest finds this through argument-dependent lookup; without it a failing row would be
// printed as raw bytes.
void PrintTo(const EventCase& c, std::ostream* out) {
    *out << c.name;
}

class HookEventMapping : public testing::TestWithParam<EventCase> {};

TEST_P(HookEventMapping, MapsTheBodyToItsEvent) {
    auto envelope = HookEnvelope::decode(GetParam().body);
    // Has to be an ASSERT: the next line reads through envelope, which holds no value after a
    // failed decode.
    ASSERT_TRUE(envelope) << envelope.error().message;
    EXPECT_EQ(envelope->event, GetParam().expected);
}

using E = HookEvent;

// A missing prompt or tool_name turns the event into Other, but a missing or null tool_input just
// leaves the input empty. The agent id is read from tool_response when that is an object with a
// string agentId; a number, a plain string or an array yields nullopt, not an error. StopWithTasks
// counts two background tasks but lists one id, because {"x":1} has none. An empty agent_type
// makes a sub-agent event Other, while an empty agent_id is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, HookEventMapping,
    testing::Values(
        EventCase{"SessionStart", body("SessionStart", R"("source":"resume")"), {E::SessionStart{"resume"}}},
        EventCase{
            "Prompt", body("UserPromptSubmit", R"("prompt":"fix it")"), {E::UserPromptSubmit{"fix it"}}},
        EventCase{"PromptMissing", body("UserPromptSubmit"), {E::Other{"UserPromptSubmit"}}},
        EventCase{"ToolWithoutName", body("PreToolUse", R"("tool_input":{})"), {E::Other{"PreToolUse"}}},
        EventCase{"ToolWithoutInput",
                  body("PreToolUse", R"("tool_name":"Bash")"),
                  {E::PreToolUse{{"Bash", std::nullopt, {}, std::nullopt}}}},
        EventCase{"ToolInputNullIsAbsent",
                  body("PreToolUse", R"("tool_name":"Bash","tool_input":null)"),
                  {E::PreToolUse{{"Bash", std::nullopt, {}, std::nullopt}}}},
        EventCase{
            "ToolCompletion",
            body(
                "PostToolUse",
                R"("tool_name":"Agent","tool_use_id":"t1","tool_input":{"a":1},"tool_response":{"agentId":"a9"})"),
            {E::PostToolUse{{"Agent", "t1", json(R"({"a":1})"), "a9"}}}},
        EventCase{"AgentIdNotAString",
                  body("PostToolUse", R"("tool_name":"Agent","tool_response":{"agentId":7})"),
                  {E::PostToolUse{{"Agent", std::nullopt, {}, std::nullopt}}}},
        EventCase{"ResponseAString",
                  body("PostToolUse", R"("tool_name":"Agent","tool_response":"agentId")"),
                  {E::PostToolUse{{"Agent", std::nullopt, {}, std::nullopt}}}},
        EventCase{"ResponseAnArray",
                  body("PostToolUse", R"("tool_name":"Agent","tool_response":[{"agentId":"a"}])"),
                  {E::PostToolUse{{"Agent", std::nullopt, {}, std::nullopt}}}},
        EventCase{"ToolFailure",
                  body("PostToolUseFailure", R"("tool_name":"Bash","tool_use_id":"t2")"),
                  {E::PostToolUseFailure{{"Bash", "t2", {}, std::nullopt}}}},
        EventCase{"PermissionWithoutInput",
                  body("PermissionRequest", R"("tool_name":"Edit")"),
                  {E::PermissionRequest{"Edit", {}}}},
        EventCase{"PermissionWithoutTool", body("PermissionRequest"), {E::Other{"PermissionRequest"}}},
        EventCase{"NotificationWithoutMessage", body("Notification"), {E::Notification{"", std::nullopt}}},
        EventCase{"Notification",
                  body("Notification", R"("message":"m","notification_type":"idle_prompt")"),
                  {E::Notification{"m", "idle_prompt"}}},
        EventCase{"SubagentStart",
                  body("SubagentStart", R"("agent_id":"a1","agent_type":"Explore")"),
                  {E::SubagentStart{"a1", "Explore"}}},
        EventCase{"SubagentEmptyType",
                  body("SubagentStart", R"("agent_id":"a1","agent_type":"")"),
                  {E::Other{"SubagentStart"}}},
        EventCase{"SubagentEmptyID",
                  body("SubagentStart", R"("agent_id":"","agent_type":"Explore")"),
                  {E::SubagentStart{"", "Explore"}}},
        EventCase{
            "SubagentStop",
            body(
                "SubagentStop",
                R"("agent_id":"a1","agent_type":"x","agent_transcript_path":"/t","last_assistant_message":"ok")"),
            {E::SubagentStop{"a1", "x", "/t", "ok"}}},
        EventCase{"CompactionStop",
                  body("SubagentStop", R"("agent_id":"a1","agent_type":"")"),
                  {E::Other{"SubagentStop"}}},
        EventCase{
            "StopWithTasks",
            body("Stop", R"("last_assistant_message":"Done.","background_tasks":[{"id":"a1"},{"x":1}])"),
            {E::Stop{"Done.", 2, {"a1"}}}},
        EventCase{"StopWithoutTasks", body("Stop"), {E::Stop{std::nullopt, 0, {}}}},
        EventCase{"StopFailure", body("StopFailure", R"("error":"unknown")"), {E::StopFailure{"unknown"}}},
        EventCase{"PreCompact", body("PreCompact", R"("trigger":"manual")"), {E::PreCompact{}}},
        EventCase{"PostCompact", body("PostCompact"), {E::PostCompact{}}},
        EventCase{"SessionEnd", body("SessionEnd", R"("reason":"prompt_input_exit")"), {E::SessionEnd{}}},
        EventCase{"NameIsCaseSensitive", body("stop"), {E::Other{"stop"}}},
        EventCase{"UnknownName", body("TeammateIdle"), {E::Other{"TeammateIdle"}}}),
    [](const auto& info) { return info.param.name; });

TEST(HookEnvelope, CopiesTheCommonFieldsAndIgnoresUnlistedKeys) {
    // Each optional field gets a value here, so one that is dropped or put in the wrong place
    // breaks the comparison. The keys prompt_id and effort have no counterpart in the envelope and
    // must not cause a refusal.
    auto envelope = HookEnvelope::decode(
        R"({"session_id":"s1","transcript_path":"/p/s1.jsonl","cwd":"/p","agent_id":"a1","agent_type":"Explore",)"
        R"("permission_mode":"default","hook_event_name":"SessionEnd","prompt_id":"x","effort":{"level":"high"}})");
    ASSERT_TRUE(envelope) << envelope.error().message;
    EXPECT_EQ(*envelope,
              (HookEnvelope{"s1", "/p/s1.jsonl", "/p", "a1", "Explore", "default", {E::SessionEnd{}}}));

    // An explicit null counts as absent: cwd, agent_id and permission_mode come back as nullopt,
    // just like transcript_path and agent_type, which this body does not mention.
    auto nulls =
        HookEnvelope::decode(body("SessionEnd", R"("cwd":null,"agent_id":null,"permission_mode":null)"));
    ASSERT_TRUE(nulls) << nulls.error().message;
    EXPECT_EQ(
        *nulls,
        (HookEnvelope{
            "s1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {E::SessionEnd{}}}));
}

TEST(HookEnvelope, RefusesBodiesItCannotRead) {
    // Nesting this deep must end in an ordinary decode error; a parser that recursed once per
    // bracket could run out of stack instead.
    const std::string deep(100000, '[');
    // Both session_id and hook_event_name must be present as strings, so absence and null are
    // tried for each. The rows made with body() have both and are valid JSON, but a wrongly typed
    // cwd, background_tasks or message refuses the whole body. A Notification with no message
    // decodes with an empty one; a message that is an object does not.
    for (const std::string& bad : {
             std::string("not json"),
             std::string(R"(["Stop"])"),
             std::string(R"({"session_id":"s1"})"),
             std::string(R"({"hook_event_name":"Stop"})"),
             std::string(R"({"hook_event_name":"Stop","session_id":null})"),
             std::string(R"({"hook_event_name":"Stop","session_id":1})"),
             std::string(R"({"hook_event_name":null,"session_id":"s1"})"),
             body("Stop", R"("cwd":3)"),
             body("Stop", R"("background_tasks":{"id":"a"})"),
             body("Notification", R"("message":{"text":"m"})"),
             R"({"hook_event_name":"Stop","session_id":"s1","tool_input":)" + deep,
         }) {
        // The deeply nested body is over 100,000 characters long, so the failure message is cut to
        // 80.
        EXPECT_FALSE(HookEnvelope::decode(bad)) << bad.substr(0, 80);
    }
}

} // namespace
} // namespace vantle::HookEnvelopeTests
