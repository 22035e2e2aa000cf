#pragma once

#include "Core/ClaudeAuthStatus.h"
#include "Core/ClaudeSetup.h"
#include "Platform/CommandRunner.h"
#include "Platform/Executor.h"
#include "Platform/Task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantle {

// The setup check: finds the claude executable and asks it for its login and version, which tell whether
// sessions can start. Lives on the node's executor. Checks may overlap (the start-up check and the end of
// the setup terminal, say): only the newest one writes what it found, and each one that ends goes to
// `checked`, on the executor, before the check's caller goes on.
class SetupCheck : public std::enable_shared_from_this<SetupCheck> {
public:
    using Environment = std::map<std::string, std::string>;

    struct Configuration {
        // Runs claude's short commands.
        std::shared_ptr<CommandRunner> runner;
        // The node's own: searched for claude and handed to its commands.
        Environment environment;
        // A claude executable that wins over every other way of finding it.
        std::optional<std::string> configuredPath;
        // The claude the user chose in the node's settings, read at every search.
        std::function<std::optional<std::string>()> settingsPath;
        std::function<void()> checked;
    };

    static std::shared_ptr<SetupCheck> create(Executor& executor, Configuration configuration);

    SetupCheck(const SetupCheck&) = delete;
    SetupCheck& operator=(const SetupCheck&) = delete;

    // Looks for claude afresh: where the user put it, else in the usual places and on the search path.
    std::optional<std::string> locate() const;
    // Finds claude and checks its login and version. A node that was ready stays ready meanwhile.
    Task<void> run();

    // What the newest check found.
    ClaudeSetup state() const { return setup; }
    const std::optional<std::string>& claudePath() const { return path; }
    const std::optional<ClaudeAuthStatus>& auth() const { return login; }
    const std::optional<std::string>& claudeVersion() const { return version; }
    // The claude to start: the one the check found, else whatever a search finds now.
    std::optional<std::string> executable() const { return path ? path : locate(); }

    // The search path of an environment, its key spelled in any letter case.
    static std::optional<std::string> searchPath(const Environment& environment);
    static constexpr std::chrono::seconds timeLimit{20};

private:
    SetupCheck(Executor& executor, Configuration configuration);

    static Task<void> check(Executor& executor, std::weak_ptr<SetupCheck> owner);
    // Starts a check: its number, with the executable found and what was known before cleared.
    std::uint64_t begin();
    // The check while `generation` is the newest one; none once it is outdated or gone.
    static std::shared_ptr<SetupCheck> newest(const std::weak_ptr<SetupCheck>& owner,
                                              std::uint64_t generation);

    Executor& executor;
    const Configuration configuration;
    ClaudeSetup setup = ClaudeSetup::checking;
    std::optional<std::string> path;
    std::optional<ClaudeAuthStatus> login;
    std::optional<std::string> version;
    // Counts the checks: only the newest one writes what it found.
    std::uint64_t generation = 0;
};

} // namespace vantle
