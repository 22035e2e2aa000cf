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
    spawn(executor, runQueue(shared_from_this()));
}

const ClaudeProbe* UsageProbe::commands(const UUID& workspace) const {
    const auto known = found.find(workspace);
    return known == found.end() ? nullptr : &known->second;
}

// One run at a time: the runs share the account's rate limit and would only race each other.
Task<void> UsageProbe::runQueue(std::shared_ptr<UsageProbe> probe) {
    // However the runs end, a later probe must be able to start them again.
    struct Done {
        UsageProbe& probe;
        ~Done() { probe.running = false; }
    } done{*probe};
    while (!probe->queue.empty()) {
        Run next = std::move(probe->queue.front());
        probe->queue.pop_front();
        const auto result = co_await ClaudeCommand::run(
            &probe->executor, probe->configuration.runner.get(), next.executable, ClaudeProbe::arguments(),
            next.folder, std::chrono::duration<double>(timeLimit).count(), probe->configuration.environment);
        // Whatever its exit status: a run cut off by the limit may still have printed its commands.
        if (result)
            probe->probed(ClaudeProbe::parse(Unicode::repaired(result->output)), next.workspace);
    }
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
