#pragma once

#include "Core/AgentCall.h"
#include "Core/AgentNode.h"
#include "Core/HookEnvelope.h"

#include <map>
#include <string>
#include <vector>

namespace vantle {

// The sub-agents of a session, rebuilt from hooks alone: which exist, who started them, what
// each runs now and how each ended.
//
// The hook of the Agent call, the SubagentStart of the sub-agent it launched and the call's
// completion (which names the sub-agent) arrive in an order that depends on whether the
// sub-agent runs in the foreground or the background, so the tree keeps calls that no
// sub-agent has claimed yet and completions whose sub-agent has not started yet.
struct AgentTree {
    using Time = AgentNode::Time;

    // One line of the tree flattened depth first; 0 is the top level.
    struct Row {
        AgentNode node;
        int depth = 0;
        bool operator==(const Row&) const = default;
    };

    // Every sub-agent seen, in the order first seen.
    std::vector<AgentNode> agents;
    // The main agent's tool uses that started and have not finished.
    std::vector<ToolCall> mainTools;
    // Calls not yet tied to a sub-agent, oldest first.
    std::vector<AgentCall> unclaimed;
    // Calls whose completion named a sub-agent that has not started yet, by agent id.
    std::map<std::string, AgentCall> announced;

    static AgentTree empty() { return {}; }

    AgentTree applying(const HookEnvelope& envelope, Time at) const&;
    AgentTree applying(const HookEnvelope& envelope, Time at) &&;
    // The user interrupted claude: foreground sub-agents stop, background ones go on.
    AgentTree interrupted(Time at) const;
    // The claude process ended: every running sub-agent stops.
    AgentTree ended(Time at) const;

    std::vector<Row> rows() const;
    int runningCount() const;
    const AgentNode* agent(std::string_view forToolUseID) const;

    bool operator==(const AgentTree&) const = default;

private:
    void apply(const HookEnvelope& envelope, Time at);
    void startTool(const ToolCall& call, const HookEnvelope& envelope, Time at);
    void finishTool(const ToolCall& call, const std::optional<std::string>& agentID);
    void start(const std::string& agentID, const std::string& agentType, Time at);
    void confirm(const std::string& agentID, const std::string& toolUseID);
    void stop(const HookEvent::SubagentStop& stop, Time at);
    void forgetCallsOf(const std::optional<std::string>& callerID);
    AgentTree interrupting(Time at, bool background) const;
    AgentNode* find(std::string_view agentID);
    std::optional<AgentCall> takeCall(std::string_view agentType);
    std::optional<AgentCall> takeCallOf(std::string_view toolUseID);
};

} // namespace vantle
