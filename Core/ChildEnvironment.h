#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantle {

// The environment block of a child started in a pseudo terminal: the terminal engine's entries
// with the child's own environment over them, except the few the terminal always decides.
struct ChildEnvironment {
    static const std::set<std::string, std::less<>>& terminalOwnedKeys();

    // `terminalDefaults` are "NAME=value" entries; the result is "NAME=value" entries in
    // ascending byte order.
    static std::vector<std::string> merged(const std::vector<std::string>& terminalDefaults,
                                           const std::map<std::string, std::string>& environment);
};

} // namespace vantle
