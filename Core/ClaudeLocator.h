#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Where the claude executable may be installed, from the home folder and PATH.
struct ClaudeLocator {
    // unix_: "unix" is a predefined macro in GNU language modes.
    enum class Platform { unix_, windows };

    // The platform this build runs on.
    static const Platform current;

    // Candidate paths in the order they are tried, each once.
    static std::vector<std::string> candidates(std::string_view home, std::optional<std::string_view> path,
                                               Platform platform);

    // The first candidate that `isExecutable` accepts; the test runs at most once per candidate
    // and stops at the first success.
    static std::optional<std::string> locate(std::string_view home, std::optional<std::string_view> path,
                                             Platform platform,
                                             const std::function<bool(const std::string&)>& isExecutable);
};

} // namespace vantle
