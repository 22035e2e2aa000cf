#pragma once

#include "Platform/CommandRunner.h"

#include <algorithm>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantle::test {

// A claude that prints what the test scripted, one output per run in order (the last one repeats),
// and records each command and whether two ever ran at once.
class FakeClaudeRunner final : public CommandRunner {
public:
    explicit FakeClaudeRunner(std::vector<std::expected<CommandOutput, SystemError>> outputs)
        : outputs(std::move(outputs)) {}

    // Done during every run, on the run's thread, while its caller waits for it. Set before the first run.
    std::function<void()> meanwhile;

    std::expected<CommandOutput, SystemError> run(const Command& command) override {
        std::size_t index = 0;
        {
            std::lock_guard guard(lock);
            overlapped = overlapped || running;
            running = true;
            index = std::min(commands.size(), outputs.size() - 1);
            commands.push_back(command);
        }
        if (meanwhile)
            meanwhile();
        auto output = outputs[index];
        std::lock_guard guard(lock);
        running = false;
        return output;
    }
    std::vector<Command> ran() const {
        std::lock_guard guard(lock);
        return commands;
    }
    bool ranTwoAtOnce() const {
        std::lock_guard guard(lock);
        return overlapped;
    }

private:
    const std::vector<std::expected<CommandOutput, SystemError>> outputs;
    mutable std::mutex lock;
    std::vector<Command> commands;
    bool running = false;
    bool overlapped = false;
};

inline CommandOutput printed(std::string text) {
    return {.exitCode = 0, .standardOutput = std::move(text), .standardError = {}, .timedOut = false};
}

inline const std::string initLine =
    R"({"type":"system","subtype":"init","slash_commands":["review","deploy"],"skills":["deploy"],"model":"m"})"
    "\n";
inline const std::string usageLine =
    R"({"type":"result","result":"Current session: 12% used · resets 3pm (Asia/Seoul)\nCurrent week (all models): 40% used"})"
    "\n";

} // namespace vantle::test
