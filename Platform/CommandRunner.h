#pragma once

#include "Platform/SystemError.h"

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// A short command run to its end: `claude` checks, the usage probe, one-shot helper runs.
struct Command {
    std::string executable{}; // a path; the search path is not consulted
    std::vector<std::string> arguments{};
    std::optional<std::map<std::string, std::string>> environment{}; // absent: the node's own
    std::optional<std::string> workingDirectory{};                   // absent: the node's own
    std::string input{}; // written to standard input, which is then closed; empty: the null device
    std::chrono::milliseconds timeLimit{0};
};

struct CommandOutput {
    // The command's exit code; 1 when the time limit ended it; 128 + the signal that ended it otherwise.
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
    // The limit was reached: the command, or what it left holding its output, was killed.
    bool timedOut = false;
};

// Runs commands; an interface so that node code can be tested with scripted results.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // Blocks the calling thread until the command has ended and its output is read, or until the time
    // limit; the failed call when the command cannot be started.
    virtual std::expected<CommandOutput, SystemError> run(const Command& command) = 0;
};

} // namespace vantle
