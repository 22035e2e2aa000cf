#pragma once

#include "Core/HookEnvelope.h"
#include "Core/JSONValue.h"
#include "Core/UserQuestion.h"
#include "Platform/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace vantle {

// A permission request whose HTTP request the node holds until a device answers.
struct PendingPermission {
    // The id the node gave the held request.
    UUID id;
    // The sub-agent that asked; absent means the main agent.
    std::optional<std::string> agentID;
    std::string toolName;
    // null when the hook carried no input.
    JSONValue input;

    // The permission held under `requestID` for a PermissionRequest hook; nothing for any other event.
    static std::optional<PendingPermission> make(const UUID& requestID, const HookEnvelope& envelope);

    // The questions of a question tool's request; empty for every other tool.
    std::vector<UserQuestion> questions() const;
    // Whether a device can answer it by picking one option per question.
    bool isAnswerableQuestion() const;

    bool operator==(const PendingPermission&) const = default;
};

} // namespace vantle
