/*
 * Locates a claude executable, asks it for its login status and then its version, and turns the
 * path and login into the setup state. The work runs in a coroutine that holds the object only
 * weakly: begin() records the path and hands out a generation number, and after each command
 * newest() decides whether the result may still be written. A check that has been overtaken, or
 * whose object is gone, ends without touching the state or calling checked().
 */
#include "VantleNodeKit/Node/SetupCheck.h"

#include "Core/ClaudeCommand.h"
#include "Core/ClaudeLocator.h"
#include "Platform/Unicode.h"
#include "Platform/UserFolders.h"
#include "VantleNodeKit/Node/NodeSettings.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vantle {

namespace {

// Texts of different lengths are unequal. The characters are taken as unsigned because
// std::tolower is undefined for negative values.
bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(
        left, right, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// The first non-empty line of `claude --version`; a line with terminal escapes is no version.
std::optional<std::string> versionLine(const std::optional<ClaudeCommand::Result>& result) {
    if (!result)
        return std::nullopt;
    const std::string text = Unicode::repaired(result->output);
    // The first line with content decides: "\n2.0.1\nmore" gives "2.0.1", while an escape in that
    // line gives none even if a plain line follows.
    for (const std::string_view line : Unicode::splitLines(text)) {
        if (line.empty())
            continue;
        if (line.find('\x1b') != std::string_view::npos)
            return std::nullopt;
        return std::string(line);
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<SetupCheck> SetupCheck::create(Executor& executor, Configuration configuration) {
    // The constructor is private, so std::make_shared cannot reach it; shared ownership is needed
    // for weak_from_this() in run().
    return std::shared_ptr<SetupCheck>(new SetupCheck(executor, std::move(configuration)));
}

SetupCheck::SetupCheck(Executor& executor, Configuration configuration)
    : executor(executor), configuration(std::move(configuration)) {}

std::optional<std::string> SetupCheck::searchPath(const Environment& environment) {
    // The map's own lookup is case-sensitive, hence the scan. If both "PATH" and "Path" exist,
    // "PATH" wins, since it sorts first.
    for (const auto& [name, value] : environment) {
        if (equalIgnoringCase(name, "PATH"))
            return value;
    }
    return std::nullopt;
}

std::optional<std::string> SetupCheck::locate() const {
    // A path the user chose is kept even when it does not work: a search would hide the mistake.
    const auto chosen =
        configuration.configuredPath ? configuration.configuredPath : configuration.settingsPath();
    // settingsPath is called only when configuredPath is absent, and must then hold a function.
    if (chosen) {
        if (NodeSettings::isExecutableFile(*chosen))
            return chosen;
        return std::nullopt;
    }
    // Kept in a local so that the view passed below has a living string behind it.
    const std::optional<std::string> searched = searchPath(configuration.environment);
    return ClaudeLocator::locate(UserFolders::home(configuration.environment),
                                 searched ? std::optional<std::string_view>(*searched) : std::nullopt,
                                 ClaudeLocator::current, NodeSettings::isExecutableFile);
}

Task<void> SetupCheck::run() {
    return check(executor, weak_from_this());
}

std::uint64_t SetupCheck::begin() {
    // A node that was ready stays ready while it looks again.
    if (setup != ClaudeSetup::ready)
        setup = ClaudeSetup::checking;
    // Path, login and version change together, without a suspension between them, so an earlier
    // claude's login is never paired with the new path.
    path = locate();
    login.reset();
    version.reset();
    return ++generation;
}

std::shared_ptr<SetupCheck> SetupCheck::newest(const std::weak_ptr<SetupCheck>& owner,
                                               std::uint64_t generation) {
    auto current = owner.lock();
    // If a second check raises the generation from 1 to 2, the first one, still holding 1, gets
    // null here. The returned pointer keeps the object alive while the caller writes.
    return current && current->generation == generation ? current : nullptr;
}

// The two commands run one after the other, each within the time limit, while the executor goes on with
// other work. A newer check that starts meanwhile may be about another claude: this one then stops.
Task<void> SetupCheck::check(Executor& executor, std::weak_ptr<SetupCheck> owner) {
    std::uint64_t generation = 0;
    std::optional<std::string> executable;
    std::shared_ptr<CommandRunner> runner;
    Environment environment;
    // What the commands need is copied out, and the strong pointer ends with this block, so a
    // waiting command does not keep the object alive.
    if (const auto started = owner.lock()) {
        generation = started->begin();
        executable = started->path;
        runner = started->configuration.runner;
        environment = started->configuration.environment;
    } else {
        co_return;
    }

    if (executable) {
        const double limit = static_cast<double>(timeLimit.count());
        auto status =
            co_await ClaudeCommand::run(&executor, runner.get(), *executable,
                                        ClaudeSetup::authStatusArguments(), std::nullopt, limit, environment);
        // A command without a result leaves login empty, and the version is still asked for.
        if (const auto current = newest(owner, generation)) {
            if (status)
                current->login = ClaudeAuthStatus::parse(status->output);
        } else {
            co_return;
        }
        std::vector<std::string> versionArguments{"--version"};
        auto printed =
            co_await ClaudeCommand::run(&executor, runner.get(), *executable, std::move(versionArguments),
                                        std::nullopt, limit, environment);
        if (const auto current = newest(owner, generation))
            current->version = versionLine(printed);
        else
            co_return;
    }
    // Also reached directly when no executable was found; the state is then evaluated without a
    // path or login. It is set before checked(), so the callback reads the finished result.
    if (const auto current = newest(owner, generation)) {
        current->setup = ClaudeSetup::evaluate(current->path, current->login);
        current->configuration.checked();
    }
}

} // namespace vantle
