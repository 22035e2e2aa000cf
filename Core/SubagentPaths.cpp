#include "Core/SubagentPaths.h"

#include <filesystem>

namespace vantle {
namespace {

std::filesystem::path withoutExtension(std::string_view path) {
    return std::filesystem::path(path).replace_extension();
}

} // namespace

std::string SubagentPaths::directory(std::string_view mainTranscript) {
    return (withoutExtension(mainTranscript) / "subagents").string();
}

std::optional<std::string> SubagentPaths::transcript(std::string_view agentID, std::string_view mainTranscript) {
    if (!isSafeAgentID(agentID)) {
        return std::nullopt;
    }
    return (std::filesystem::path(directory(mainTranscript)) / ("agent-" + std::string(agentID) + ".jsonl")).string();
}

std::string SubagentPaths::metaFile(std::string_view agentTranscript) {
    return withoutExtension(agentTranscript).string() + ".meta.json";
}

std::optional<std::string> SubagentPaths::agentID(std::string_view agentTranscript) {
    constexpr std::string_view prefix = "agent-";
    constexpr std::string_view suffix = ".jsonl";
    const std::string name = std::filesystem::path(agentTranscript).filename().string();
    if (!name.starts_with(prefix) || name.size() < prefix.size() + suffix.size() || !name.ends_with(suffix) ||
        name.ends_with(".meta.jsonl")) {
        return std::nullopt;
    }
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

bool SubagentPaths::isSafeAgentID(std::string_view agentID) {
    return agentID.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           agentID.find("..") == std::string_view::npos;
}

} // namespace vantle
