#pragma once

namespace vantle {

// Who may read what the node creates. Secrets (device hashes, the admin secret, account and relay
// keys) and the folders that hold them are for their owner alone; other files follow the user's
// file-creation mask like any program's.
enum class FileAccess { ordinary, secret };

} // namespace vantle
