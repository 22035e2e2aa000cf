#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Paths inside a workspace; only "/" separates.
struct WorkspacePath {
    // The path relative to the root: "." for the root itself, none outside it.
    static std::optional<std::string> relative(std::string_view path, std::string_view root);

    // What dropping files into a terminal types: each path relative to the root where it lies
    // inside it, in double quotes when it holds white space or a quote, separated by spaces.
    static std::string dropText(const std::vector<std::string>& paths, std::string_view root);
};

} // namespace vantle
