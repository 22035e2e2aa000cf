#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Finds the sub-agent that a tool call started, from the metadata files beside the session's
// transcript. Reads the folder afresh on each call; never fails.
struct SubagentLookup {
    // The id of the sub-agent whose metadata names this tool-use id. The files are taken in name
    // order and the first match decides, even when its file name is not of the agent-<id> form
    // (then there is no id). Unreadable or undecodable files are skipped.
    static std::optional<std::string> agentID(std::string_view toolUseID, std::string_view mainTranscript);
};

} // namespace vantle
