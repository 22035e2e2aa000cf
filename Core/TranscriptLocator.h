#pragma once

#include "Platform/UUID.h"

#include <filesystem>
#include <optional>

namespace vantle {

// Finds the transcript claude keeps for a session: "<session id>.jsonl" in one of the project
// folders directly under its projects folder.
struct TranscriptLocator {
    // The first existing transcript, in listing order; none when the projects folder cannot be
    // listed or no project folder holds one.
    static std::optional<std::filesystem::path> find(const UUID& sessionID,
                                                     const std::filesystem::path& projectsRoot);
};

} // namespace vantle
