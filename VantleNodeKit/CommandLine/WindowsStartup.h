#pragma once

#include "Platform/LoginStart.h"
#include "Platform/PathForm.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Where the node's state files lie, how its windowless launcher is told apart, what starts it at
// login and which environment the launcher carries on its command line. Paths are in the system's own
// form: on Linux the state folder follows the XDG rules and the launcher is a link named
// `launcherExecutable` beside the executable; on Windows the state folder is under LOCALAPPDATA and the
// launcher is the program's copy built for the graphical subsystem.
struct WindowsStartup {
    using Environment = std::map<std::string, std::string>;

    // Also the name of the state folder.
    static constexpr const char* valueName = "Vantle Node";
    static inline const std::string nodeExecutable = PathForm::program("vantle-node");
    static inline const std::string launcherExecutable = PathForm::program("vantle-nodew");
    // Passed on to the node that the launcher starts at login.
    static constexpr std::array<std::string_view, 2> carriedVariables{"VANTLE_NODE_DIR", "CLAUDE_CONFIG_DIR"};
    // The node's start at login, under the names that registrations already stored bear.
    static constexpr LoginStart loginStart{"vantle-node", valueName};

    // The command run at login: the launcher, then "--env" and NAME=value for each carried variable
    // that the environment holds, in order, then the arguments.
    static std::string runValue(std::string_view launcher, const std::vector<std::string>& arguments,
                                const Environment& environment);

    // The folder of node.log and node.pid; not created here.
    static std::string stateDirectory(const Environment& environment);
    static std::string logFile(const Environment& environment);

    // `path` unchanged when absolute, else inside `directory`.
    static std::string absolutePath(std::string_view path, std::string_view directory);

    // Whether this process is the windowless launcher copy.
    static bool isWindowlessCopy();

    // The NAME=value that follows each "--env" argument; later pairs of a name win.
    static Environment carriedEnvironment(const std::vector<std::string>& arguments);
};

} // namespace vantle
