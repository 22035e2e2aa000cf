#pragma once

#include "Platform/Failure.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The metadata file claude writes beside a sub-agent's transcript.
struct SubagentMeta {
    std::string agentType;
    std::optional<std::string> description;
    // The tool-use id of the Agent or Task call that started the sub-agent ("toolUseId").
    std::optional<std::string> toolUseID;

    // Fails unless the bytes are a JSON object with a string "agentType" whose optional keys
    // hold strings or null. Other keys are ignored.
    static std::expected<SubagentMeta, Failure> decode(std::string_view bytes);

    bool operator==(const SubagentMeta&) const = default;
};

} // namespace vantle
