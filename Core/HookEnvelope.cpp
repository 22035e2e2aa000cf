/*
 * Decodes a hook request in three steps: the text is parsed as JSON, the known keys are read into
 * a flat raw payload, and the event name picks which of those fields make up the event. Wrong
 * types are caught in the second step and fail the whole request. Missing event fields are caught
 * in the third step, where the event falls through to the catch-all case. The raw payload points
 * into the parsed JSON, so the JSON has to outlive it.
 */
#include "Core/HookEnvelope.h"

#include "Platform/JSONText.h"
#include "Platform/Try.h"

#include <nlohmann/json.hpp>

namespace vantle {

namespace {

using Json = nlohmann::json;

// The body field by field, as claude sends it. Every other key is ignored.
struct RawHookPayload {
    std::string hookEventName;
    std::string sessionID;
    std::optional<std::string> transcriptPath;
    std::optional<std::string> cwd;
    std::optional<std::string> agentID;
    std::optional<std::string> agentType;
    std::optional<std::string> permissionMode;
    std::optional<std::string> source;
    std::optional<std::string> prompt;
    std::optional<std::string> message;
    std::optional<std::string> error;
    std::optional<std::string> toolName;
    std::optional<std::string> toolUseID;
    // Points into the parsed body and is null when absent; the same holds for the other JSON
    // pointers here. They are converted or read before the body goes away.
    const Json* toolInput = nullptr;
    const Json* toolResponse = nullptr;
    std::optional<std::string> notificationType;
    std::optional<std::string> agentTranscriptPath;
    std::optional<std::string> lastAssistantMessage;
    const Json* backgroundTasks = nullptr;
};

// Reads keys of one object and remembers the first key that held the wrong type.
// A missing key and a JSON null both read as absent.
class KeyReader {
public:
    explicit KeyReader(const Json& object) : object(object) {}

    const Json* any(const char* key) {
        auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return nullptr;
        return &*found;
    }

    std::optional<std::string> text(const char* key) {
        const Json* value = any(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string()) {
            fail(key, "a string");
            return std::nullopt;
        }
        return value->get_ref<const std::string&>();
    }

    // A missing key, a null and a wrong type all record a failure; the empty string returned then
    // is just a filler. An empty string in the body itself passes.
    std::string requiredText(const char* key) {
        if (!any(key))
            fail(key, "a string");
        return text(key).value_or(std::string());
    }

    const Json* array(const char* key) {
        const Json* value = any(key);
        if (value && !value->is_array()) {
            fail(key, "an array");
            return nullptr;
        }
        return value;
    }

    const std::optional<std::string>& failure() const { return error; }

private:
    // Later failures are dropped, so the message names the first bad key in reading order, for
    // example "cwd: expected a string".
    void fail(const char* key, const char* expected) {
        if (!error)
            error = std::string(key) + ": expected " + expected;
    }

    const Json& object;
    std::optional<std::string> error;
};

// Reading goes on past a bad key and the failure is checked once at the end, so a partly filled
// payload never leaves this function.
std::expected<RawHookPayload, Failure> readPayload(const Json& body) {
    if (!body.is_object())
        return std::unexpected(Failure{"hook body is not a JSON object"});
    KeyReader keys(body);
    RawHookPayload raw;
    raw.hookEventName = keys.requiredText("hook_event_name");
    raw.sessionID = keys.requiredText("session_id");
    raw.transcriptPath = keys.text("transcript_path");
    raw.cwd = keys.text("cwd");
    raw.agentID = keys.text("agent_id");
    raw.agentType = keys.text("agent_type");
    raw.permissionMode = keys.text("permission_mode");
    raw.source = keys.text("source");
    raw.prompt = keys.text("prompt");
    raw.message = keys.text("message");
    raw.error = keys.text("error");
    raw.toolName = keys.text("tool_name");
    raw.toolUseID = keys.text("tool_use_id");
    // Taken with whatever JSON type it has, so an unusual tool input or response does not fail the
    // request.
    raw.toolInput = keys.any("tool_input");
    raw.toolResponse = keys.any("tool_response");
    raw.notificationType = keys.text("notification_type");
    raw.agentTranscriptPath = keys.text("agent_transcript_path");
    raw.lastAssistantMessage = keys.text("last_assistant_message");
    raw.backgroundTasks = keys.array("background_tasks");
    if (keys.failure())
        return std::unexpected(Failure{*keys.failure()});
    return raw;
}

// An absent input becomes a default JSONValue, so a tool event is still produced without one.
JSONValue inputOf(const RawHookPayload& raw) {
    return raw.toolInput ? JSONValue::fromJSON(*raw.toolInput) : JSONValue();
}

// The id of the sub-agent that a tool's completion names; nothing else of the response is read.
std::optional<std::string> spawnedAgentID(const Json* toolResponse) {
    // A response that is no object, or whose id is no string, simply names no sub-agent; it is not
    // an error.
    if (!toolResponse || !toolResponse->is_object())
        return std::nullopt;
    auto agentID = toolResponse->find("agentId");
    if (agentID == toolResponse->end() || !agentID->is_string())
        return std::nullopt;
    return agentID->get_ref<const std::string&>();
}

// The tool name must be present, since it is dereferenced unchecked; eventOf tests it before each
// call.
ToolCall toolCallOf(const RawHookPayload& raw) {
    return ToolCall{*raw.toolName, raw.toolUseID, inputOf(raw), spawnedAgentID(raw.toolResponse)};
}

HookEvent::Stop stopOf(const RawHookPayload& raw) {
    HookEvent::Stop stop{raw.lastAssistantMessage, 0, {}};
    if (!raw.backgroundTasks)
        return stop;
    // The count covers all elements, while ids are taken only from objects with a string "id":
    // [{"id":"a"}, {}, 3] gives a count of 3 and the single id "a".
    stop.backgroundTasks = static_cast<std::int64_t>(raw.backgroundTasks->size());
    for (const Json& task : *raw.backgroundTasks) {
        if (!task.is_object())
            continue;
        auto id = task.find("id");
        if (id != task.end() && id->is_string())
            stop.backgroundTaskIDs.push_back(id->get_ref<const std::string&>());
    }
    return stop;
}

// An empty agent type counts as missing, and the start or stop event then becomes Other.
bool namesSubagent(const RawHookPayload& raw) {
    return raw.agentID && raw.agentType && !raw.agentType->empty();
}

// A name whose required fields are missing fails its condition, matches none of the later ones and
// ends as Other under its own name: "PreToolUse" without a tool name gives Other{"PreToolUse"}. A
// new event with required fields should test them in its condition in the same way, because the
// fields are dereferenced without a further check.
HookEvent eventOf(const RawHookPayload& raw) {
    const std::string& name = raw.hookEventName;
    if (name == "SessionStart")
        return {HookEvent::SessionStart{raw.source}};
    if (name == "UserPromptSubmit" && raw.prompt)
        return {HookEvent::UserPromptSubmit{*raw.prompt}};
    if (name == "PreToolUse" && raw.toolName)
        return {HookEvent::PreToolUse{toolCallOf(raw)}};
    if (name == "PostToolUse" && raw.toolName)
        return {HookEvent::PostToolUse{toolCallOf(raw)}};
    if (name == "PostToolUseFailure" && raw.toolName)
        return {HookEvent::PostToolUseFailure{toolCallOf(raw)}};
    if (name == "PermissionRequest" && raw.toolName)
        return {HookEvent::PermissionRequest{*raw.toolName, inputOf(raw)}};
    // An absent message becomes empty text, so a notification is never turned into Other.
    if (name == "Notification")
        return {HookEvent::Notification{raw.message.value_or(std::string()), raw.notificationType}};
    if (name == "SubagentStart" && namesSubagent(raw))
        return {HookEvent::SubagentStart{*raw.agentID, *raw.agentType}};
    if (name == "SubagentStop" && namesSubagent(raw))
        return {HookEvent::SubagentStop{*raw.agentID, *raw.agentType, raw.agentTranscriptPath,
                                        raw.lastAssistantMessage}};
    if (name == "Stop")
        return {stopOf(raw)};
    if (name == "StopFailure")
        return {HookEvent::StopFailure{raw.error}};
    if (name == "PreCompact")
        return {HookEvent::PreCompact{}};
    if (name == "PostCompact")
        return {HookEvent::PostCompact{}};
    if (name == "SessionEnd")
        return {HookEvent::SessionEnd{}};
    return {HookEvent::Other{name}};
}

} // namespace

std::expected<HookEnvelope, Failure> HookEnvelope::decode(std::string_view data) {
    // `body` must stay a named local until the envelope is built, because eventOf still follows
    // the raw payload's pointers into it.
    auto body = VANTLE_TRY(JSONText::parse(data));
    auto raw = VANTLE_TRY(readPayload(body));
    // The agent fields are copied into the envelope for any event, even where the event carries
    // them as well.
    return HookEnvelope{raw.sessionID, raw.transcriptPath, raw.cwd,     raw.agentID,
                        raw.agentType, raw.permissionMode, eventOf(raw)};
}

} // namespace vantle
