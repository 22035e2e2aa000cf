#pragma once

#include "Platform/UTF8Path.h"

#include <filesystem>
#include <string_view>

namespace vantle {

// Files that hold secrets: device token hashes, the admin secret, the account, relay keys.
struct SecretFile {
    // Creates the folder (owner-only when new), then replaces the file, readable by its owner alone,
    // on the retry schedule. A write that fails for good is logged at ERROR and not reported: the
    // caller keeps the data in memory, and the file its old content until a later write succeeds.
    static void write(std::string_view bytes, const std::filesystem::path& file);
    // Text in place of a path is refused (NarrowText).
    static void write(std::string_view bytes, const NarrowText auto& file) = delete;
};

} // namespace vantle
