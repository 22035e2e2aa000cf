#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Where claude keeps a session's sub-agent transcripts: beside the main transcript M.jsonl, in
// M/subagents/, as agent-<id>.jsonl with its metadata in agent-<id>.meta.json.
struct SubagentPaths {
    static std::string directory(std::string_view mainTranscript);

    // Nothing for an id that could lead out of the sub-agent folder: one holding "/", "\", ".."
    // or NUL (ids reach here from devices; claude's own are short alphanumeric strings).
    static std::optional<std::string> transcript(std::string_view agentID, std::string_view mainTranscript);

    static std::string metaFile(std::string_view agentTranscript);

    // The id in a file name of the form agent-<id>.jsonl (possibly empty); nothing for any other
    // name, a metadata file named .meta.jsonl included.
    static std::optional<std::string> agentID(std::string_view agentTranscript);

    static bool isSafeAgentID(std::string_view agentID);
};

} // namespace vantle
