#pragma once

#include "Platform/UUID.h"

#include <optional>
#include <string>

namespace vantle {

// One session of a workspace: the node's own id and the Claude Code session it runs under.
struct WorkspaceSession {
    UUID id;
    UUID claudeSessionID;
    std::optional<std::string> title; // given from a device or taken from the status line

    // The title devices show: the set title, else the first line of the first prompt cut to 40
    // characters, else "새 세션".
    std::string displayTitle(const std::optional<std::string>& firstPrompt) const;

    friend bool operator==(const WorkspaceSession&, const WorkspaceSession&) = default;
};

} // namespace vantle
