#pragma once

#include "Core/DiffHunk.h"
#include "Core/JSONValue.h"
#include "Core/ToolResultContent.h"

#include <optional>
#include <string>
#include <vector>

namespace vantle {

// One tool call of the model, as the chat shows it.
struct ChatTool {
    // The chat item id: the transcript entry id of the tool-use block.
    std::string id;
    // claude's tool-use id, which ties the call to its result.
    std::string toolUseID;
    std::string name;
    // The input as the transcript holds it; null when the block had none.
    JSONValue input;
    // Absent while the tool runs.
    std::optional<ToolResultContent> result;
    // The result was an error; false until a result arrives.
    bool isError = false;
    // The structured patch claude recorded for a file edit; empty when there is none.
    std::vector<DiffHunk> patch;

    bool operator==(const ChatTool&) const = default;
};

} // namespace vantle
