/*
 * Builds what a POSIX node launches for a terminal: the shell named by SHELL, or that same shell
 * running one command through `-c`.
 */
#include "VantleNodeKit/Node/ShellCommand.h"

#include "Core/ClaudeSetup.h"
#include "Platform/UTF8Path.h"

namespace vantle {

ShellCommand::Launch ShellCommand::shell(const std::map<std::string, std::string>& environment) {
    const auto set = environment.find("SHELL");
    std::string executable = set == environment.end() || set->second.empty() ? "/bin/sh" : set->second;
    // The title is the last path component: /bin/zsh gives zsh. A path ending in a slash has none
    // and gets "shell" below.
    std::string title = utf8Text(pathFromUTF8(executable).filename());
    return {std::move(executable), {}, title.empty() ? std::string("shell") : std::move(title)};
}

ShellCommand::Launch ShellCommand::install(const std::map<std::string, std::string>& environment,
                                           std::string command) {
    return {shell(environment).executable, {"-c", std::move(command)}, std::string(installTitle)};
}

std::string_view ShellCommand::installer() {
    return ClaudeSetup::installCommand;
}

} // namespace vantle
