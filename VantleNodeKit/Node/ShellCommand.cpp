/*
 * Builds descriptions of what a terminal should run, and the environment it runs in, from an
 * environment map given by the caller. Nothing is started here: install() reuses the executable
 * that shell() picks, and the caller launches the result.
 */
#include "VantleNodeKit/Node/ShellCommand.h"

#include "Core/LaunchConfig.h"
#include "Platform/HomeFolder.h"
#include "Platform/UTF8Path.h"

#include <filesystem>

namespace vantle {

namespace {

// An unset variable and an empty one both give an empty string, so callers need one test for their
// fallback.
std::string nonEmpty(const std::map<std::string, std::string>& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

} // namespace

ShellCommand::Launch ShellCommand::shell(const std::map<std::string, std::string>& environment) {
    std::string executable = nonEmpty(environment, "SHELL");
    if (executable.empty())
        executable = "/bin/sh";
    // SHELL=/usr/bin/zsh gives the title "zsh"; a path ending in a slash has no file name and
    // gives "shell". Taken before executable is moved away below.
    std::string title = utf8Text(pathFromUTF8(executable).filename());
    return {std::move(executable), {}, title.empty() ? std::string("shell") : std::move(title)};
}

std::string ShellCommand::home(const std::map<std::string, std::string>& environment) {
    std::string home = nonEmpty(environment, "HOME");
    return home.empty() ? HomeFolder::path() : home;
}

std::map<std::string, std::string> ShellCommand::environment(std::map<std::string, std::string> environment) {
    std::erase_if(environment, [](const auto& entry) {
        return entry.first == "VANTLE_TOKEN" || LaunchConfig::parentSessionVariables().contains(entry.first);
    });
    return environment;
}

ShellCommand::Launch ShellCommand::install(const std::map<std::string, std::string>& environment,
                                           std::string command) {
    // The command stays one argument after -c, so the shell itself parses its pipes and quotes.
    return {shell(environment).executable, {"-c", std::move(command)}, std::string(installTitle)};
}

} // namespace vantle
