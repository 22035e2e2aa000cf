#pragma once

#include "Core/ChatTool.h"
#include "Wire/WireTool.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Makes the wire form of one tool call of the chat.
struct WireToolBuilder {
    // Titles show file paths relative to `cwd`, the folder of the session's workspace.
    static WireTool build(const ChatTool& tool, const std::optional<std::string>& cwd);

    // A text of at most WireTool::maxResultCharacters characters whole; a longer one as that many
    // characters followed by "\n…".
    static std::string cut(std::string_view text);

    // The command of a "Bash" call when its input holds it as a string.
    static std::optional<std::string> shellCommand(std::string_view toolName, const JSONValue& input);
    // "Agent" and "Task" launch a sub-agent.
    static bool launchesAgent(std::string_view toolName) { return toolName == "Agent" || toolName == "Task"; }
};

} // namespace vantle
