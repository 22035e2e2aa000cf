#pragma once

#include "VantleNodeKit/CommandLine/NetCommandLine.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// `vantle-node import <workspaces.json>`: merges a workspace list kept elsewhere (an older app's file)
// into the running node, which starts the sessions it did not have. The file is checked here, so that
// a wrong file is told apart from a node that refuses it, and is sent as it was read.
struct ImportCommandLine {
    using Arguments = std::vector<std::string>;

    // The node starts every new workspace's sessions before it answers.
    static constexpr double timeoutSeconds = 60;
    static constexpr std::string_view fileNeeded = "파일이 필요해요: vantle-node import <workspaces.json>";

    // `arguments` starts with the command word; `port` is --port as a signed number, when it is one.
    static std::expected<std::string, Failure> run(const Arguments& arguments,
                                                                   const std::filesystem::path& dataDirectory,
                                                                   std::optional<long long> port);
};

} // namespace vantle
