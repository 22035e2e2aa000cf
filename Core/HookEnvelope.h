#pragma once

#include "Core/HookEvent.h"
#include "Platform/Failure.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// One decoded hook request of a claude session: the fields every hook carries and the event.
struct HookEnvelope {
    // claude's own session id.
    std::string sessionID;
    std::optional<std::string> transcriptPath;
    std::optional<std::string> cwd;
    // Set when the hook fired inside a sub-agent; absent means the main agent.
    std::optional<std::string> agentID;
    std::optional<std::string> agentType;
    // claude's name of its permission mode, uninterpreted.
    std::optional<std::string> permissionMode;
    HookEvent event;

    // Reads a hook request body. Fails when it is not a JSON object, lacks the event name or
    // session id, or holds a value of the wrong type under a key it reads; a known event
    // without the fields it needs is not an error but becomes HookEvent::Other.
    static std::expected<HookEnvelope, Failure> decode(std::string_view data);

    bool operator==(const HookEnvelope&) const = default;
};

} // namespace vantle
