#pragma once

#include "Wire/WireHunk.h"
#include "Wire/WireJSON.h"
#include "Wire/WireQuestion.h"

namespace vantle {

// A held permission request as a device sees it; a device answers it by its id.
struct WirePermission {
    UUID id{};
    // The sub-agent that asks; absent when the session itself asks.
    std::optional<std::string> agentID{};
    std::string toolName{};
    std::string displayName{};
    std::string title{};
    // The shell command of a "Bash" request.
    std::optional<std::string> command{};
    // Absent rather than empty when the tool changes no file.
    std::optional<std::vector<WireHunk>> diff{};
    // The tool's whole input as Claude Code sent it; null when it sent none.
    WireJSON input{};
    // Absent rather than empty when the request asks no questions.
    std::optional<std::vector<WireQuestion>> questions{};
    // A device may answer the questions itself by choosing options.
    bool answerableQuestion = false;

    bool operator==(const WirePermission&) const = default;
    VANTLE_WIRE_FIELDS(WirePermission, id, agentID, toolName, displayName, title, command, diff, input,
                       questions, answerableQuestion)
};

} // namespace vantle
