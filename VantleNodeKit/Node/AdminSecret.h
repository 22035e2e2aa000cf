#pragma once

#include "Platform/SystemError.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The local admin secret in admin.secret: 64 lower-case hex digits that the node creates at start and
// the command-line clients on the same machine read to call the admin API.
struct AdminSecret {
    static constexpr const char* fileName = "admin.secret";

    // The stored secret when the file holds 64 characters (white space around them aside); otherwise a
    // new one, stored for the owner alone. Fails only when the data folder cannot be created.
    static std::expected<std::string, SystemError> loadOrCreate(const std::filesystem::path& dataFolder);
    // The stored text, trimmed; nothing when the file cannot be read.
    static std::optional<std::string> load(const std::filesystem::path& dataFolder);
    // Compares digests of both, so the time taken says nothing about the presented secret.
    static bool matches(std::string_view presented, std::string_view expected);
};

} // namespace vantle
