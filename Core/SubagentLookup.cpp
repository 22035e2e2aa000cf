#include "Core/SubagentLookup.h"

#include "Core/SubagentMeta.h"
#include "Core/SubagentPaths.h"
#include "Platform/FileContents.h"
#include "Platform/UTF8Path.h"

#include <algorithm>
#include <filesystem>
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
        if (utf8Text(entry->path().filename()).ends_with(".meta.json")) {
            files.push_back(entry->path());
        }
    }
    std::ranges::sort(files);
    return files;
}

} // namespace

std::optional<std::string> SubagentLookup::agentID(std::string_view toolUseID,
                                                   std::string_view mainTranscript) {
    for (const std::filesystem::path& file :
         metadataFiles(pathFromUTF8(SubagentPaths::directory(mainTranscript)))) {
        // Regular files only: a pipe given a metadata file's name would block the lookup for good.
        auto bytes = FileContents::read(file);
        if (!bytes) {
            continue;
        }
        auto meta = SubagentMeta::decode(*bytes);
        if (meta && meta->toolUseID == toolUseID) {
            std::filesystem::path transcript = file;
            transcript.replace_extension().replace_extension("jsonl");
            return SubagentPaths::agentID(utf8Text(transcript));
        }
    }
    return std::nullopt;
}

} // namespace vantle
