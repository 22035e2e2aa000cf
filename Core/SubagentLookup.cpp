#include "Core/SubagentLookup.h"

#include "Core/SubagentMeta.h"
#include "Core/SubagentPaths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace vantle {
namespace {

// The metadata files of the folder, sorted so that the first match does not depend on the
// order a file system happens to list them in.
std::vector<std::filesystem::path> metadataFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().ends_with(".meta.json")) {
            files.push_back(entry->path());
        }
    }
    std::ranges::sort(files);
    return files;
}

std::optional<std::string> contents(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    if (!(bytes << stream.rdbuf())) {
        return std::nullopt;
    }
    return bytes.str();
}

} // namespace

std::optional<std::string> SubagentLookup::agentID(std::string_view toolUseID, std::string_view mainTranscript) {
    for (const std::filesystem::path& file : metadataFiles(SubagentPaths::directory(mainTranscript))) {
        std::optional<std::string> bytes = contents(file);
        if (!bytes) {
            continue;
        }
        auto meta = SubagentMeta::decode(*bytes);
        if (meta && meta->toolUseID == toolUseID) {
            std::filesystem::path transcript = file;
            transcript.replace_extension().replace_extension("jsonl");
            return SubagentPaths::agentID(transcript.string());
        }
    }
    return std::nullopt;
}

} // namespace vantle
