#pragma once

#include "Core/JSONValue.h"

#include <optional>
#include <string>

namespace vantle {

// One tool use as a hook reports it.
struct ToolCall {
    std::string name;
    std::optional<std::string> toolUseID;
    // null when the hook carried no input.
    JSONValue input;
    // The sub-agent that this call started, as its completion names it.
    std::optional<std::string> spawnedAgentID;

    // The Agent tool (Task in older versions of claude) starts a sub-agent and waits for it.
    bool startsSubagent() const { return name == "Agent" || name == "Task"; }

    bool operator==(const ToolCall&) const = default;
};

} // namespace vantle
