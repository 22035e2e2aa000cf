/*
 * Builds the wire form of a tool call from its name, input, patch and result, and offers the text
 * cutting and command lookup that the segment and permission builders also use. The optional parts
 * are filled in only where they apply: the result once there is one, the agent details for tools
 * that launch an agent.
 */
#include "VantleNodeKit/WireBuilders/WireToolBuilder.h"

#include "Core/TextDiff.h"
#include "Core/ToolSummary.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/WireBuilders/WireHunks.h"

namespace vantle {
namespace {

// A missing key and a member that is not a string both give nothing, so malformed tool input
// leaves a field out instead of failing.
std::optional<std::string> stringMember(const JSONValue& input, std::string_view key) {
    const JSONValue* member = input.subscript(key);
    const std::string* text = member != nullptr ? member->stringValue() : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

WireAgentCall agentCall(const JSONValue& input) {
    return {.description = stringMember(input, "description"), .type = stringMember(input, "subagent_type")};
}

} // namespace

WireTool WireToolBuilder::build(const ChatTool& tool, const std::optional<std::string>& cwd) {
    WireTool wire{.id = tool.id,
                  .toolUseID = tool.toolUseID,
                  .name = tool.name,
                  .displayName = ToolSummary::displayName(tool.name),
                  .title = ToolSummary::title(tool.name, tool.input, cwd),
                  .titleIsDescription = tool.name == "Bash" && tool.input.subscript("description") != nullptr,
                  .command = shellCommand(tool.name, tool.input),
                  .isError = tool.isError,
                  .running = !tool.result,
                  .diff = WireHunks::from(TextDiff::forTool(tool.name, tool.input, tool.patch))};
    if (tool.result) {
        wire.result = cut(tool.result->text());
    }
    // The agent part is set even when the input holds neither text, so its presence tells that the
    // call launches an agent.
    if (launchesAgent(tool.name)) {
        wire.agent = agentCall(tool.input);
    }
    return wire;
}

std::string WireToolBuilder::cut(std::string_view text) {
    // A text of no more bytes than the limit cannot hold more characters: no need to count.
    if (text.size() <= WireTool::maxResultCharacters) {
        return std::string(text);
    }
    // More bytes than the limit need not mean more characters: with a limit of 4, "ééé" has 6
    // bytes but 3 characters, so the prefix is the whole text and no mark is added.
    const std::string_view kept = Unicode::graphemePrefix(text, WireTool::maxResultCharacters);
    if (kept.size() == text.size()) {
        return std::string(text);
    }
    return std::string(kept) + "\n…";
}

std::optional<std::string> WireToolBuilder::shellCommand(std::string_view toolName, const JSONValue& input) {
    return toolName == "Bash" ? stringMember(input, "command") : std::nullopt;
}

} // namespace vantle
