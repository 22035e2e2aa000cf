#include "VantleNodeKit/Node/UsageProbe.h"

#include "Core/ClaudeCommand.h"
#include "Platform/Spawn.h"
#include "Platform/Unicode.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace vantle {

namespace {

// The IANA name of the system's zone, in which "/usage" writes reset times that name none.
std::string systemTimeZone() {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    std::string name;
    if (zone)
        zone->getID(id).toUTF8String(name);
    return name.empty() ? std::string("UTC") : name;
}

} // namespace

std::shared_ptr<UsageProbe> UsageProbe::create(Executor& executor, Configuration configuration) {
    return std::shared_ptr<UsageProbe>(new UsageProbe(executor, std::move(configuration)));
}

UsageProbe::UsageProbe(Executor& executor, Configuration configuration)
    : executor(executor), configuration(std::move(configuration)) {}

void UsageProbe::probe(const UUID& workspace, std::string executable, std::string folder) {
    queue.push_back({workspace, std::move(executable), std::move(folder)});
    if (running)
        return;
    running = true;
    spawn(executor, runQueue(executor, weak_from_this()));
}

const ClaudeProbe* UsageProbe::commands(const UUID& workspace) const {
    const auto known = found.find(workspace);
    return known == found.end() ? nullptr : &known->second;
}

// One run at a time: the runs share the account's rate limit and would only race each other.
Task<void> UsageProbe::runQueue(Executor& executor, std::weak_ptr<UsageProbe> owner) {
    // However the runs end, a later probe must be able to start them again.
    struct Done {
        std::weak_ptr<UsageProbe> owner;
        ~Done() {
            if (const auto probe = owner.lock())
                probe->running = false;
        }
    } done{owner};
    // Copied: a run that is out goes on using them when the probe has gone.
    std::shared_ptr<CommandRunner> runner;
    std::map<std::string, std::string> environment;
    if (const auto probe = owner.lock()) {
        runner = probe->configuration.runner;
        environment = probe->configuration.environment;
    }
    while (std::optional<Run> next = nextRun(owner)) {
        const auto result = co_await ClaudeCommand::run(
            &executor, runner.get(), next->executable, ClaudeProbe::arguments(), next->folder,
            std::chrono::duration<double>(timeLimit).count(), environment);
        const auto probe = owner.lock();
        if (!probe)
            co_return;
        // Whatever its exit status: a run cut off by the limit may still have printed its commands.
        if (result)
            probe->probed(ClaudeProbe::parse(Unicode::repaired(result->output)), next->workspace);
    }
}

std::optional<UsageProbe::Run> UsageProbe::nextRun(const std::weak_ptr<UsageProbe>& owner) {
    const auto probe = owner.lock();
    if (!probe || probe->queue.empty())
        return std::nullopt;
    Run next = std::move(probe->queue.front());
    probe->queue.pop_front();
    return next;
}

void UsageProbe::probed(ClaudeProbe result, const UUID& workspace) {
    if (!result.slashCommands.empty())
        found[workspace] = result;
    if (!result.resultText)
        return;
    const Clock::time_point current = configuration.now();
    report = UsageReport::parse(*result.resultText, current, systemTimeZone());
    reportedAt = current;
    configuration.changed();
}

} // namespace vantle
