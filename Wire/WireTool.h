#pragma once

#include "Wire/WireAgentCall.h"
#include "Wire/WireHunk.h"

namespace vantle {

// One tool call in a chat segment.
struct WireTool {
    // The longest result or command output sent, in user-perceived characters.
    static constexpr std::size_t maxResultCharacters = 20000;

    std::string id{};
    std::string toolUseID{};
    std::string name{};
    std::string displayName{};
    std::string title{};
    // The title shows the call's own description rather than its command.
    bool titleIsDescription = false;
    std::optional<std::string> command{};
    std::optional<std::string> result{};
    bool isError = false;
    // The call has no result yet.
    bool running = false;
    // Absent rather than empty when the call changes no file.
    std::optional<std::vector<WireHunk>> diff{};
    std::optional<WireAgentCall> agent{};

    bool operator==(const WireTool&) const = default;
    VANTLE_WIRE_FIELDS(WireTool, id, toolUseID, name, displayName, title, titleIsDescription, command, result,
                       isError, running, diff, agent)
};

} // namespace vantle
