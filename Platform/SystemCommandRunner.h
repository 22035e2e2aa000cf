#pragma once

#include "Platform/CommandRunner.h"

namespace vantle {

// Runs commands as child processes. When the time limit is reached the child's whole process group is
// killed and reading stops, so that the limit holds against a child that ignores SIGTERM and against
// a grandchild that keeps the output pipe open.
class SystemCommandRunner final : public CommandRunner {
public:
    std::expected<CommandOutput, SystemError> run(const Command& command) override;
};

} // namespace vantle
