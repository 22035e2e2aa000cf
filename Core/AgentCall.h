#pragma once

#include <optional>
#include <string>

namespace vantle {

// An Agent (or Task) tool call as the sub-agent tree remembers it until a sub-agent claims it.
struct AgentCall {
    std::string toolUseID;
    // The agent that made the call; absent means the main agent.
    std::optional<std::string> callerID;
    // The requested sub-agent type.
    std::string type;
    std::optional<std::string> description;

    bool operator==(const AgentCall&) const = default;
};

} // namespace vantle
