/*
 * Builds the node's state paths and the command line stored for login, and reads back from such a
 * command line the environment variables that runValue packed into it as "--env" pairs.
 */
#include "VantleNodeKit/CommandLine/WindowsStartup.h"

#include "Platform/UserFolders.h"
#include "Platform/WindowlessCopy.h"

namespace vantle {

std::string WindowsStartup::stateDirectory(const Environment& environment) {
    return PathForm::inside(UserFolders::stateHome(environment), valueName);
}

std::string WindowsStartup::logFile(const Environment& environment) {
    return PathForm::inside(stateDirectory(environment), "node.log");
}

std::string WindowsStartup::absolutePath(std::string_view path, std::string_view directory) {
    return PathForm::isAbsolute(path) ? std::string(path) : PathForm::inside(directory, path);
}

bool WindowsStartup::isWindowlessCopy() {
    return WindowlessCopy::isThisProcess(launcherExecutable);
}

std::string WindowsStartup::runValue(std::string_view launcher, const std::vector<std::string>& arguments,
                                     const Environment& environment) {
    std::vector<std::string> words{std::string(launcher)};
    for (const std::string_view name : carriedVariables) {
        // A variable set to the empty string is still carried, as "NAME=", and carriedEnvironment
        // restores it as empty rather than unset.
        const auto carried = environment.find(std::string(name));
        if (carried != environment.end())
            words.insert(words.end(), {"--env", carried->first + "=" + carried->second});
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    return LoginStart::command(words);
}

WindowsStartup::Environment WindowsStartup::carriedEnvironment(const std::vector<std::string>& arguments) {
    Environment carried;
    // The bound index + 1 keeps a trailing "--env" without a value from reading past the end, and
    // holds for an empty list too.
    for (size_t index = 0; index + 1 < arguments.size(); ++index) {
        if (arguments[index] != "--env")
            continue;
        const auto& pair = arguments[index + 1];
        // Splits at the first '=', so "A=b=c" gives A the value "b=c"; "=x" and a word without '='
        // are skipped.
        const auto equals = pair.find('=');
        if (equals != std::string::npos && equals > 0)
            carried[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return carried;
}

} // namespace vantle
