/*
 * Compares the executable, arguments and title that the node's command builders return for
 * Windows, and the folder a machine shell starts in. Each case passes its own environment map, so
 * the builders' results do not hang on the variables of the machine running the tests; only the
 * fallback home folder comes from the account itself.
 */
#include "Platform/HomeFolder.h"
#include "VantleNodeKit/Node/ShellCommand.h"

#include <gtest/gtest.h>

namespace vantle::ShellCommandWindowsTests {

TEST(WindowsShellCommand, ShellsAndTheInstallerRunInTheSystemsPowerShell) {
    const std::string powerShell = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    // An empty environment falls back to C:\Windows. Variable names match in any letter case, so
    // "systemroot" moves the path to D:\WINNT, and SHELL has no say here.
    const struct {
        std::map<std::string, std::string> environment;
        std::string executable;
    } cases[] = {
        {{}, "C:\\Windows" + powerShell},
        {{{"systemroot", "D:\\WINNT"}, {"SHELL", "/bin/bash"}}, "D:\\WINNT" + powerShell},
    };
    for (const auto& [environment, executable] : cases) {
        const auto shell = ShellCommand::shell(environment);
        EXPECT_EQ(shell.executable, executable);
        EXPECT_EQ(shell.arguments, std::vector<std::string>{"-NoLogo"});
        EXPECT_EQ(shell.title, "PowerShell");

        const auto install = ShellCommand::install(environment, std::string(ShellCommand::installer()));
        EXPECT_EQ(install.executable, executable);
        EXPECT_EQ(install.arguments,
                  (std::vector<std::string>{"-NoLogo", "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                            "irm https://claude.ai/install.ps1 | iex"}));
        EXPECT_EQ(install.title, "Claude Code 설치");
    }
}

// Without a profile folder in the node's environment, the account's, which is where USERPROFILE points.
TEST(WindowsShellCommand, AMachineShellStartsInTheProfileFolder) {
    EXPECT_EQ(ShellCommand::home({{"UserProfile", "D:\\Users\\하나"}, {"HOME", "/home/other"}}),
              "D:\\Users\\하나");
    // An empty USERPROFILE counts as unset, just like a missing one.
    for (const auto& unset : {std::map<std::string, std::string>{}, {{"USERPROFILE", ""}}})
        EXPECT_EQ(ShellCommand::home(unset), HomeFolder::path());
}

} // namespace vantle::ShellCommandWindowsTests
