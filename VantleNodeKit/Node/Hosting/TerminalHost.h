#pragma once

#include "Platform/UUID.h"
#include "VantleNodeKit/Node/Hosting/PTYProcess.h"
#include "VantleNodeKit/Node/Hosting/TerminalFanout.h"

#include <memory>
#include <optional>
#include <string>

namespace vantle {

// A plain terminal a device opened (a shell, the setup terminal): its one process and the fan-out of its
// output. Owned by the node's actor; the process and the fan-out are shared with their own threads.
class TerminalHost {
public:
    // Creates the process with the given size and a 2 MiB record, its output going to the fan-out. The
    // owner sets onExit and starts it.
    TerminalHost(UUID id, std::string title, std::optional<UUID> workspaceID, int cols, int rows);

    const UUID id;
    // Shown to devices: the shell's name, or the setup action's title.
    const std::string title;
    // The workspace a shell belongs to; none for a machine shell and the setup terminal.
    const std::optional<UUID> workspaceID;
    const std::shared_ptr<PTYProcess> pty;
    const std::shared_ptr<TerminalFanout> fanout;
};

} // namespace vantle
