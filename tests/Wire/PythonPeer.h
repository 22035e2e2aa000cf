#pragma once

#include "Platform/SystemCommandRunner.h"
#include "Support/TestsPath.h"

#include <gtest/gtest.h>
#include <string>

namespace vantle::test {

// Runs one of the Python scripts beside these tests (tests/Wire/peers/) with /usr/bin/python3,
// input on its standard input. Python's own json module is the independent reader that checks
// what the wire writes.
inline CommandOutput runPythonPeer(const std::string& script, const std::string& input,
                                   const std::vector<std::string>& arguments = {}) {
    Command command{.executable = "/usr/bin/python3", .arguments = {testsPath("Wire/peers/") + script}};
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    command.input = input;
    command.timeLimit = std::chrono::seconds(20);
    auto output = SystemCommandRunner().run(command);
    if (!output) {
        ADD_FAILURE() << "python3 did not start: " << output.error().message();
        return CommandOutput{-1, "", "", false};
    }
    return *output;
}

} // namespace vantle::test
