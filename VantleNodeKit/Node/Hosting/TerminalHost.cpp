/*
 * Ties a new process to its fan-out during construction, before the owner can start it, so that no
 * output goes unrecorded.
 */
#include "VantleNodeKit/Node/Hosting/TerminalHost.h"

namespace vantle {

TerminalHost::TerminalHost(UUID id, std::string title, std::optional<UUID> workspaceID, int cols, int rows)
    : id(id), title(std::move(title)), workspaceID(workspaceID),
      pty(PTYProcess::create(cols, rows, PTYProcess::defaultBufferLimit)),
      fanout(std::make_shared<TerminalFanout>(id)) {
    TerminalFanout::follow(fanout, *pty);
}

} // namespace vantle
