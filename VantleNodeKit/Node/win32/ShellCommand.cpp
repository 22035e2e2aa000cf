/*
 * Builds the Windows launches on the PowerShell found for the environment: a plain session, or one
 * command passed to `-Command`.
 */
#include "VantleNodeKit/Node/ShellCommand.h"

#include "Core/ClaudeSetup.h"
#include "Platform/PowerShell.h"

namespace vantle {

ShellCommand::Launch ShellCommand::shell(const std::map<std::string, std::string>& environment) {
    return {PowerShell::executable(environment), {"-NoLogo"}, "PowerShell"};
}

// The installer is a PowerShell pipeline; the machine's execution policy may forbid scripts.
ShellCommand::Launch ShellCommand::install(const std::map<std::string, std::string>& environment,
                                           std::string command) {
    // -NoProfile keeps profile scripts from running first. Bypass holds for this process alone and
    // leaves the machine's own setting as it is.
    return {PowerShell::executable(environment),
            {"-NoLogo", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", std::move(command)},
            std::string(installTitle)};
}

std::string_view ShellCommand::installer() {
    return ClaudeSetup::windowsInstallCommand;
}

} // namespace vantle
