#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// What the node runs in the plain terminals devices open: the user's own shell, and the command that
// installs Claude Code in the setup terminal. On Windows that shell is Windows PowerShell; elsewhere the
// user's login shell stands in for it. Each system's body of `shell`, `install` and `installer` is in its
// own folder.
struct ShellCommand {
    struct Launch {
        std::string executable;
        std::vector<std::string> arguments;
        // Shown to devices as the terminal's name.
        std::string title;
    };

    // The user's shell: on Windows PowerShell (found as PowerShell::executable finds it in the
    // environment), titled "PowerShell"; elsewhere $SHELL when it is set and not empty, else /bin/sh,
    // titled with its file name.
    static Launch shell(const std::map<std::string, std::string>& environment);
    // The home folder the environment names (Windows: USERPROFILE, elsewhere HOME), else the account's.
    static std::string home(const std::map<std::string, std::string>& environment);
    // The node's environment without the session token and the variables of a claude session the node
    // may itself run in: a shell is the user's, not a session's.
    static std::map<std::string, std::string> environment(std::map<std::string, std::string> environment);
    // Runs `command` (the installer's command line) in the user's shell.
    static Launch install(const std::map<std::string, std::string>& environment, std::string command);
    // Claude Code's published installer, as the user's shell runs it.
    static std::string_view installer();

    static constexpr std::string_view installTitle = "Claude Code 설치";
};

} // namespace vantle
