/*
 * Looks for a session's file by testing one candidate path under each entry of the projects
 * folder.
 */
#include "Core/TranscriptLocator.h"

#include "Platform/UTF8Path.h"

namespace vantle {

std::optional<std::filesystem::path> TranscriptLocator::find(const UUID& sessionID,
                                                             const std::filesystem::path& projectsRoot) {
    const std::filesystem::path fileName = pathFromUTF8(sessionID.lower() + ".jsonl");
    std::error_code error;
    std::filesystem::directory_iterator projects(projectsRoot, error);
    for (; !error && projects != std::filesystem::directory_iterator(); projects.increment(error)) {
        std::filesystem::path candidate = projects->path() / fileName;
        // Kept apart from the loop's error: a folder without the file may set it, and that must
        // not end the listing.
        std::error_code statError;
        if (std::filesystem::is_regular_file(candidate, statError))
            return candidate;
    }
    return std::nullopt;
}

} // namespace vantle
