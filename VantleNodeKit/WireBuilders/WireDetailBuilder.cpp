/*
 * Converts core state into wire values: a status report, a row of the agent tree or a startup
 * hint. The conversions keep no state, so they can be called in any order. For an agent row the
 * status becomes a word, times go through WireDate, and cwd serves only the title of the current
 * tool.
 */
#include "VantleNodeKit/WireBuilders/WireDetailBuilder.h"

#include "Core/ToolSummary.h"

namespace vantle {
namespace {

std::string statusText(AgentNode::Status status) {
    switch (status) {
    case AgentNode::Status::finished:
        return "finished";
    case AgentNode::Status::interrupted:
        return "interrupted";
    case AgentNode::Status::running:
        // Leaves the switch for the last return, so a status without a case would also read as
        // "running".
        break;
    }
    return "running";
}

// "읽기 a.txt": the running tool's readable name and title.
std::optional<std::string> currentTool(const AgentNode& agent, const std::optional<std::string>& cwd) {
    const ToolCall* tool = agent.currentTool();
    if (tool == nullptr) {
        return std::nullopt;
    }
    return ToolSummary::displayName(tool->name) + " " + ToolSummary::title(tool->name, tool->input, cwd);
}

} // namespace

WireStatus WireDetailBuilder::status(const StatusLineInfo& report) {
    // Filled by position: the order here must follow the order of the fields in WireStatus.
    return {report.model,          report.modelID,       report.effort,
            report.contextPercent, report.contextTokens, report.contextWindowSize};
}

WireAgent WireDetailBuilder::agent(const AgentTree::Row& row, const std::optional<std::string>& cwd) {
    const AgentNode& node = row.node;
    return {.id = node.id,
            .depth = row.depth,
            .type = node.type,
            .description = node.description,
            .toolUseID = node.toolUseID,
            .status = statusText(node.status),
            .runsInBackground = node.runsInBackground,
            .startedAt = WireDate::from(node.startedAt),
            .endedAt = node.endedAt ? std::optional(WireDate::from(*node.endedAt)) : std::nullopt,
            .toolCount = node.toolCount,
            .currentTool = currentTool(node, cwd)};
}

// Reads only the hint's kind; one without a case would go out as blankScreen.
WireHint WireDetailBuilder::hint(const StartupHint& hint) {
    switch (hint.kind) {
    case StartupHint::Case::folderTrust:
        return {WireHint::Kind::folderTrust};
    case StartupHint::Case::waitingInTerminal:
        return {WireHint::Kind::waitingInTerminal};
    case StartupHint::Case::blankScreen:
        break;
    }
    return {WireHint::Kind::blankScreen};
}

} // namespace vantle
