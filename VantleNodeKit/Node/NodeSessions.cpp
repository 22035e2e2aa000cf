// claude in the node's sessions: finding the executable, checking the installation and login, starting
// (or restarting) claude in a session's terminal with the session's hook settings, and its end.

#include "Core/ClaudeCommand.h"
#include "Core/ClaudeLocator.h"
#include "Core/LaunchConfig.h"
#include "Core/TranscriptLocator.h"
#include "Platform/HomeFolder.h"
#include "Platform/NodeLog.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Node/Node.h"

#include <algorithm>
#include <cctype>

namespace vantle {

namespace {

// The characters are taken as unsigned char because tolower is undefined for negative values.
// Lengths must match too, so "PATHEXT" is not "PATH".
bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(
        left, right, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// The first non-empty line of `claude --version`; a line with terminal escapes is no version.
std::optional<std::string> versionLine(const std::optional<ClaudeCommand::Result>& result) {
    if (!result)
        return std::nullopt;
    const std::string text = Unicode::repaired(result->output);
    for (const std::string_view line : Unicode::splitLines(text)) {
        // Only the first non-empty line is judged: "\n2.0.1\n" gives "2.0.1", but when that line
        // holds an escape the later ones are not tried.
        if (line.empty())
            continue;
        if (line.find('\x1b') != std::string_view::npos)
            return std::nullopt;
        return std::string(line);
    }
    return std::nullopt;
}

} // namespace

// The name is matched in any case because Windows environments may spell it "Path". If several
// spellings are present the map's order decides, and "PATH" sorts before "Path".
std::optional<std::string> Node::searchPath(const std::map<std::string, std::string>& environment) {
    for (const auto& [name, value] : environment) {
        if (equalIgnoringCase(name, "PATH"))
            return value;
    }
    return std::nullopt;
}

// A path in the configuration wins over one in the settings, and the search runs only when neither
// is set.
std::optional<std::string> Node::locateClaude() const {
    // A path the user chose is kept even when it does not work: a search would hide the mistake.
    if (const auto& chosen = configuration.claudePath ? configuration.claudePath : settings.claudePath) {
        if (NodeSettings::isExecutableFile(*chosen))
            return chosen;
        return std::nullopt;
    }
    // Kept in a local because the view passed to locate points into this string.
    const std::optional<std::string> path = searchPath(configuration.environment);
    return ClaudeLocator::locate(HomeFolder::path(),
                                 path ? std::optional<std::string_view>(*path) : std::nullopt,
                                 ClaudeLocator::current, NodeSettings::isExecutableFile);
}

// Other work can run at each co_await, so every call takes a number and compares it after waking.
// If check 5 starts while check 4 waits for the login status, check 4 finds 5 in checkGeneration
// and returns without storing or publishing, leaving the outcome to check 5.
Task<void> Node::checkSetup() {
    const std::uint64_t generation = ++checkGeneration;
    // A node that was ready stays ready while it looks again.
    if (setup != ClaudeSetup::ready)
        setup = ClaudeSetup::checking;
    claudePath = locateClaude();
    // Cleared before the first wait, so that nothing published meanwhile pairs the new path with
    // the login or version of the previous claude.
    auth.reset();
    claudeVersion.reset();

    // A copy, because a newer check may replace claudePath while this one is suspended.
    if (const std::optional<std::string> executable = claudePath) {
        const double limit = static_cast<double>(checkLimit.count());
        auto login = co_await ClaudeCommand::run(&executor, configuration.commandRunner.get(), *executable,
                                                 ClaudeSetup::authStatusArguments(), std::nullopt, limit,
                                                 configuration.environment);
        // A newer check has started meanwhile: what this one found may be about another claude.
        if (generation != checkGeneration)
            co_return;
        if (login)
            auth = ClaudeAuthStatus::parse(login->output);
        std::vector<std::string> versionArguments{"--version"};
        auto version = co_await ClaudeCommand::run(&executor, configuration.commandRunner.get(), *executable,
                                                   std::move(versionArguments), std::nullopt, limit,
                                                   configuration.environment);
        if (generation != checkGeneration)
            co_return;
        claudeVersion = versionLine(version);
    }
    // Without an executable both commands are skipped and the verdict rests on an empty path and
    // an empty login status.
    setup = ClaudeSetup::evaluate(claudePath, auth);
    publishState();
    publishSettings();
    if (setup != ClaudeSetup::ready)
        co_return;

    // Each session that has a host but no claude yet gets one now, and each workspace its probe.
    const std::vector<Workspace> workspaces = list.workspaces;
    // The loop walks the copy, so it stays valid whatever startClaude and probe do to the list.
    for (const Workspace& workspace : workspaces) {
        for (const WorkspaceSession& session : workspace.sessions) {
            const auto found = sessions.find(session.id);
            // claudeExited does not reset pty, so a claude that merely exited is not started again
            // by a check.
            if (found != sessions.end() && !found->second->pty)
                startClaude(session.id);
        }
        probe(workspace.id);
    }
}

// Lays the stored settings over the configuration's defaults, field by field. The settings hold
// raw texts that loading does not validate, so one that fromRawValue does not know falls back to
// the configuration's value instead of failing the launch.
SessionDefaults Node::launchDefaults() const {
    const SessionDefaults& fallback = configuration.sessionDefaults;
    SessionDefaults merged = fallback;
    if (settings.model)
        merged.model = ModelChoice::fromRawValue(*settings.model).or_else([&] { return fallback.model; });
    if (settings.permissionMode)
        merged.permissionMode = PermissionMode::fromRawValue(*settings.permissionMode).or_else([&] {
            return fallback.permissionMode;
        });
    if (settings.effort)
        merged.effort = EffortLevel::fromRawValue(*settings.effort).or_else([&] { return fallback.effort; });
    // Either side can grant this: a setting of false does not take back what the configuration
    // allows.
    merged.allowBypassPermissions = settings.allowBypassPermissions || fallback.allowBypassPermissions;
    return merged;
}

void Node::launchFailed(SessionHost& host, std::string message) {
    const UUID id = host.id;
    // Recorded before publishing, so that what devices receive already shows the failure.
    host.core.failLaunch(std::move(message));
    publishState();
    publishChat(id);
    publishDetail(id);
}

// Does nothing unless the session has a host and is still in the list. Finding the executable and
// writing the hook settings come before a process is created, so when either fails the host keeps
// the pty it had.
void Node::startClaude(const UUID& id) {
    const auto found = sessions.find(id);
    const auto workspace = list.workspace(id);
    const auto session = list.session(id);
    if (found == sessions.end() || !workspace || !session)
        return;
    const std::shared_ptr<SessionHost> host = found->second;

    // checkSetup fills claudePath; until it has, the search is made here and its result serves
    // this launch only.
    const std::optional<std::string> executable = claudePath ? claudePath : locateClaude();
    if (!executable) {
        launchFailed(*host, std::string(claudeNotFound));
        return;
    }
    auto settingsFile =
        paths.writeSettings(LaunchConfig::settingsJSON(port, id, configuration.localAddress), id);
    if (!settingsFile) {
        launchFailed(*host, std::string(launchPreparationFailed) + settingsFile.error().message());
        return;
    }
    // Whether a transcript exists decides the launch mode, and one that was found is also followed
    // once claude has started.
    const auto transcript = TranscriptLocator::find(session->claudeSessionID, paths.claudeProjects);
    const SessionDefaults defaults = launchDefaults();
    const LaunchConfig launch = LaunchConfig::make(
        *executable, session->claudeSessionID, LaunchConfig::Mode::forSession(transcript.has_value()),
        *settingsFile, hookToken, configuration.environment, defaults);
    // The settings may change while this claude runs, so the host remembers what it was started
    // with.
    host->launchedWithBypass = defaults.allowBypassPermissions;

    const auto process = PTYProcess::create(configuration.terminalSize.cols, configuration.terminalSize.rows,
                                            PTYProcess::defaultBufferLimit);
    // The output fanout, the exit handler and the host are all connected before start(), so that
    // neither the first output nor an immediate exit can be missed.
    TerminalFanout::follow(host->fanout, *process);
    // From the exit thread: only a job on the actor, which may be gone by then.
    process->onExit = [node = weak_from_this(), weakProcess = std::weak_ptr(process), id](int code) {
        // Both captures are weak: a strong pointer to the process inside its own handler would be
        // a cycle that keeps it from being freed.
        const auto alive = node.lock();
        const auto ended = weakProcess.lock();
        if (!alive || !ended)
            return;
        // The job holds the process strongly, so its address cannot be reused before claudeExited
        // compares it with the host's pty. The node stays weak and is locked again, because it may
        // be gone when the job runs.
        alive->executor.post([node, ended, id, code] {
            if (const auto current = node.lock())
                current->claudeExited(id, ended, code);
        });
    };
    host->attach(process, now());
    process->start(launch.executable, launch.arguments, launch.environment, workspace->folderPath);
    if (transcript)
        follow(id, transcript->string());
    publishState();
    publishChat(id);
    publishDetail(id);
}

void Node::claudeExited(const UUID& id, std::shared_ptr<PTYProcess> process, std::optional<int> code) {
    const auto found = sessions.find(id);
    // An exit of a process that a restart has replaced is old news.
    if (found == sessions.end() || found->second->pty != process)
        return;
    // An exit without a code is recorded as -1.
    found->second->core.apply(SessionSignal{SessionSignal::ProcessExited{code.value_or(-1)}}, now());
    publishState();
    publishChat(id);
    publishDetail(id);
}

} // namespace vantle
