#pragma once

#include "Core/JSONValue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// How a tool call reads on one line: a readable tool name, and a short title taken from the
// tool's input (the command a shell call runs, the file an edit touches, ...).
struct ToolSummary {
    // The most characters (user-perceived) a title shows before it is cut.
    static constexpr std::size_t maxTitleLength = 120;

    // "mcp__github__search_code" shows as "github: search_code"; other names stay as they are.
    static std::string displayName(std::string_view name);

    // The first line of the input member that names what the call works on, trimmed and cut to
    // maxTitleLength characters followed by "…". Paths of file tools inside `cwd` are shown
    // relative to it.
    static std::string title(std::string_view name, const JSONValue& input, const std::optional<std::string>& cwd);
};

} // namespace vantle
