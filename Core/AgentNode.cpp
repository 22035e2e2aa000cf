/*
 * Derives a sub-agent's current tool and running time from its tool list and timestamps.
 */
#include "Core/AgentNode.h"

namespace vantle {

const ToolCall* AgentNode::currentTool() const {
    return runningTools.empty() ? nullptr : &runningTools.back();
}

double AgentNode::elapsed(Time now) const {
    return std::chrono::duration<double>(endedAt.value_or(now) - startedAt).count();
}

} // namespace vantle
