/*
 * Checks the two texts needed to start PowerShell: the path of its executable, worked out from an
 * environment map, and a script in encoded form. Both are compared as plain strings and nothing is
 * started, so the Windows paths can be checked on any system.
 */
#include "Platform/PowerShell.h"

#include <gtest/gtest.h>

namespace vantle::PowerShellTests {

TEST(PowerShell, IsFoundInTheSystemFolderThatSystemRootNames) {
    const std::string place = "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    // The name is matched whole and without regard to case, and an empty value counts as none. The
    // map sorts by bytes, so "SYSTEMROOT" comes before "SystemRoot" and wins.
    const struct {
        std::map<std::string, std::string> environment;
        std::string folder;
    } cases[] = {
        {{}, "C:\\Windows"},
        {{{"PATH", "D:\\Tools"}, {"windir", "D:\\Other"}}, "C:\\Windows"},
        {{{"SystemRoot", "D:\\WINNT"}}, "D:\\WINNT"},
        {{{"SYSTEMROOT", "E:\\Win"}}, "E:\\Win"},
        {{{"systemroot", "F:\\한글 폴더"}}, "F:\\한글 폴더"},
        // The first match of the names in the environment's order.
        {{{"SYSTEMROOT", "E:\\First"}, {"SystemRoot", "F:\\Second"}}, "E:\\First"},
        {{{"SystemRoot", ""}}, "C:\\Windows"},
        {{{"SystemRoots", "G:\\Not"}}, "C:\\Windows"},
    };
    for (const auto& [environment, folder] : cases)
        EXPECT_EQ(PowerShell::executable(environment), folder + place) << folder;
}

TEST(PowerShell, TakesAScriptAsUTF16InBase64) {
    // Each UTF-16 unit goes low byte first with no byte-order mark: "a" becomes the bytes 61 00,
    // which is "YQA=" in Base64.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQA="},
        {"$x`t", "JAB4AGAAdAA="},
        {"한", "XNU="},
        {"\xF0\x9F\x98\x80", "PdgA3g=="}, // one character, two UTF-16 units
    };
    for (const auto& [script, encoded] : cases)
        EXPECT_EQ(PowerShell::encodedCommand(script), encoded) << script;
}

} // namespace vantle::PowerShellTests
