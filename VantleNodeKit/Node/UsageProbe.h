#pragma once

#include "Core/ClaudeProbe.h"
#include "Core/UsageReport.h"
#include "Platform/CommandRunner.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "Platform/UUID.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// The usage probe: one print-mode claude run of "/usage" in a workspace's folder, which tells the slash
// commands offered there and the plan usage. Runs one at a time, in the order asked for, on the node's
// executor; each new plan-usage report goes to `changed`.
class UsageProbe : public std::enable_shared_from_this<UsageProbe> {
public:
    using Clock = std::chrono::system_clock;

    struct Configuration {
        // Runs claude's short commands.
        std::shared_ptr<CommandRunner> runner;
        std::map<std::string, std::string> environment;
        // The wall clock of the reports.
        std::function<Clock::time_point()> now;
        std::function<void()> changed;
    };

    static std::shared_ptr<UsageProbe> create(Executor& executor, Configuration configuration);

    UsageProbe(const UsageProbe&) = delete;
    UsageProbe& operator=(const UsageProbe&) = delete;

    // Queues a run of the claude at `executable` in the workspace's folder.
    void probe(const UUID& workspace, std::string executable, std::string folder);
    // The last run in the workspace that found slash commands; none until one has.
    const ClaudeProbe* commands(const UUID& workspace) const;
    // The last plan-usage report and when it was read.
    const std::optional<UsageReport>& usage() const { return report; }
    std::optional<Clock::time_point> checkedAt() const { return reportedAt; }

    static constexpr std::chrono::seconds timeLimit{45};

private:
    struct Run {
        UUID workspace;
        std::string executable;
        std::string folder;
    };

    UsageProbe(Executor& executor, Configuration configuration);

    static Task<void> runQueue(Executor& executor, std::weak_ptr<UsageProbe> owner);
    // Takes the next run asked for; none once the queue is empty or the probe is gone.
    static std::optional<Run> nextRun(const std::weak_ptr<UsageProbe>& owner);
    void probed(ClaudeProbe result, const UUID& workspace);

    Executor& executor;
    const Configuration configuration;
    std::optional<UsageReport> report;
    std::optional<Clock::time_point> reportedAt;
    // Runs asked for and not started yet; `running` while one runs.
    std::deque<Run> queue;
    bool running = false;
    // The last run of each workspace that found slash commands.
    std::map<UUID, ClaudeProbe> found;
};

} // namespace vantle
