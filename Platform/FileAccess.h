#pragma once

namespace vantle {

// Who may read and change what the node creates.
// - ownerOnly: the node's own files (everything in its data and state folders, its hook settings, its
//   login entry) and the folders that hold them. Another local user who could change one could redirect
//   the node (its claude path) or its command line (the port that is sent the admin secret), so they
//   are 0600 and 0700 whatever the file-creation mask says.
// - ordinary: files written for the user among the user's own (a file saved from a device). They
//   follow the mask like any program's, and a replaced file keeps its mode.
enum class FileAccess { ownerOnly, ordinary };

} // namespace vantle
