#pragma once

#include "Core/ToolCall.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// One sub-agent of a session as the hooks reveal it.
struct AgentNode {
    using Time = std::chrono::system_clock::time_point;
    enum class Status { running, finished, interrupted };

    // claude's agent id.
    std::string id;
    // The agent type as the hooks name it.
    std::string type;
    // The agent that called it; absent when the main agent did or no call was matched.
    std::optional<std::string> parentID;
    // The Agent (or Task) tool use that started it.
    std::optional<std::string> toolUseID;
    std::optional<std::string> description;
    Status status = Status::running;
    bool runsInBackground = false;
    // When the tree first learnt of it.
    Time startedAt;
    std::optional<Time> endedAt;
    // Tool uses it started so far.
    std::int64_t toolCount = 0;
    // Its tool uses that started and have not finished, oldest first.
    std::vector<ToolCall> runningTools;
    std::optional<std::string> lastMessage;
    std::optional<std::string> transcriptPath;

    // The most recently started of its running tools, or nullptr.
    const ToolCall* currentTool() const;
    // Seconds from its start to its end, or to `now` while it has not ended.
    double elapsed(Time now) const;

    bool operator==(const AgentNode&) const = default;
};

} // namespace vantle
