/*
 * Holds the argument lists for claude's login commands and derives the setup state from two check
 * results.
 */
#include "Core/ClaudeSetup.h"

namespace vantle {

const std::vector<std::string>& ClaudeSetup::authStatusArguments() {
    static const std::vector<std::string> arguments{"auth", "status", "--json"};
    return arguments;
}

const std::vector<std::string>& ClaudeSetup::logoutArguments() {
    static const std::vector<std::string> arguments{"auth", "logout"};
    return arguments;
}

std::vector<std::string> ClaudeSetup::loginArguments(bool console) {
    return {"auth", "login", console ? "--console" : "--claudeai"};
}

ClaudeSetup ClaudeSetup::evaluate(const std::optional<std::string>& executable,
                                  const std::optional<ClaudeAuthStatus>& auth) {
    // The order matters: without an executable the login state means nothing. Past this point,
    // just a readable report of loggedIn == false blocks the user.
    if (!executable)
        return notInstalled;
    if (!auth || auth->loggedIn)
        return ready;
    return notLoggedIn;
}

} // namespace vantle
