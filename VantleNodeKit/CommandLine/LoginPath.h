#pragma once

#include <chrono>
#include <map>
#include <string>

namespace vantle {

// The search path of the user's login shell, for children of a node that its service manager starts
// with a bare environment (macOS's launchd). Here the node starts from the desktop session's
// autostart entry or from a shell, both of which already hand it the login environment.
struct LoginPath {
    using Environment = std::map<std::string, std::string>;

    // How long a login shell may take to report its search path.
    static constexpr std::chrono::milliseconds timeout{5000};

    // The environment a child should get: here the given one, unchanged, at once.
    static Environment environment(Environment environment, std::chrono::milliseconds limit = timeout);
};

} // namespace vantle
