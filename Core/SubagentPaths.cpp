/*
 * Converts between a main transcript's path, the sub-agent files that belong to it and the ids in
 * their names. Paths are computed from text alone, without looking at the disk.
 */
#include "Core/SubagentPaths.h"

#include "Platform/UTF8Path.h"

#include <filesystem>

namespace vantle {
namespace {

std::filesystem::path withoutExtension(std::string_view path) {
    // Drops the last extension only: "/p/M.jsonl" becomes "/p/M", which directory() extends to
    // "/p/M/subagents".
    return pathFromUTF8(path).replace_extension();
}

} // namespace

std::string SubagentPaths::directory(std::string_view mainTranscript) {
    return utf8Text(withoutExtension(mainTranscript) / "subagents");
}

std::optional<std::string> SubagentPaths::transcript(std::string_view agentID, std::string_view mainTranscript) {
    // Must come before the id is built into a file name. An empty id passes and gives
    // "agent-.jsonl".
    if (!isSafeAgentID(agentID)) {
        return std::nullopt;
    }
    return utf8Text(pathFromUTF8(directory(mainTranscript)) /
                    pathFromUTF8("agent-" + std::string(agentID) + ".jsonl"));
}

std::string SubagentPaths::metaFile(std::string_view agentTranscript) {
    return utf8Text(withoutExtension(agentTranscript)) + ".meta.json";
}

std::optional<std::string> SubagentPaths::agentID(std::string_view agentTranscript) {
    constexpr std::string_view prefix = "agent-";
    constexpr std::string_view suffix = ".jsonl";
    const std::string name = utf8Text(pathFromUTF8(agentTranscript).filename());
    // The size test keeps the subtraction below from wrapping: "agent-.jsonl" has exactly 6 + 6
    // characters and yields an empty id.
    if (!name.starts_with(prefix) || name.size() < prefix.size() + suffix.size() || !name.ends_with(suffix) ||
        name.ends_with(".meta.jsonl")) {
        return std::nullopt;
    }
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

bool SubagentPaths::isSafeAgentID(std::string_view agentID) {
    // The explicit length of 3 keeps the NUL in the search set; a plain literal would end before
    // it.
    return agentID.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           agentID.find("..") == std::string_view::npos;
}

} // namespace vantle
