#pragma once

#include "Platform/Failure.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Stores the VNC server's password once, so that a viewer never has to type it.
struct ScreenSetup {
    static constexpr std::string_view fileName = "vnc.json";

    // Writes vnc.json in the data directory in one atomic replacement, readable by its owner only.
    // Gives the text to show the user, or why nothing was written.
    static std::expected<std::string, Failure> save(std::string_view password, std::optional<int> port,
                                                    const std::filesystem::path& dataDirectory);
};

} // namespace vantle
