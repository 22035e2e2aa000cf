#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// One non-interactive claude run of "/usage": its first system message tells what claude offers in
// a folder (slash commands, skills, model) and its result is the text of the usage command.
struct ClaudeProbe {
    std::vector<std::string> slashCommands; // in claude's order
    std::set<std::string> skills;
    std::optional<std::string> model;
    std::optional<std::string> resultText;

    // Print mode without a saved session and with every hook off, so that the probe neither
    // posts to the node nor leaves a transcript behind.
    static const std::vector<std::string>& arguments();

    // Reads the probe's stream-json output; lines that are not JSON objects are skipped. The last
    // init line and the last result line win.
    static ClaudeProbe parse(std::string_view output);

    friend bool operator==(const ClaudeProbe&, const ClaudeProbe&) = default;
};

} // namespace vantle
