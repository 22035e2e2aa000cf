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

    bool operator==(const ToolCall&) const = default;
};

} // namespace vantle
