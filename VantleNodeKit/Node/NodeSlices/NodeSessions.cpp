// claude in the node's sessions: what follows the installation check, starting (or restarting) claude in a
// session's terminal with the session's hook settings, and its end.

#include "Core/LaunchConfig.h"
#include "Core/TranscriptLocator.h"
#include "Platform/NodeLog.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Node/Node.h"

namespace vantle {

namespace {

constexpr std::string_view claudeNotFound =
    "claude를 찾지 못했어요. 이 기기에 Claude Code를 설치해 주세요.";
constexpr std::string_view launchPreparationFailed = "claude 실행 준비에 실패했어요: ";

} // namespace

Task<void> Node::checkSetup() {
    return setupCheck->run();
}

void Node::setupChecked() {
    // Published before the ready test, so that devices also learn of a check that found claude
    // missing or unusable.
    publishState();
    publishSettings();
    if (setupCheck->state() != ClaudeSetup::ready)
        return;

    // Each session that has a host but no claude yet gets one now, and each workspace its probe.
    const std::vector<Workspace> workspaces = list.workspaces;
    // This walks a copy, so a change to list during the loop cannot invalidate the iteration.
    for (const Workspace& workspace : workspaces) {
        for (const WorkspaceSession& session : workspace.sessions) {
            // A session whose first start failed before a process was attached has no pty and is
            // tried again here. One whose claude has exited keeps its pty, so repeating the check
            // does not restart it.
            const auto found = sessions.find(session.id);
            if (found != sessions.end() && !found->second->pty)
                startClaude(session.id);
        }
        probe(workspace.id);
    }
}

// Merges field by field: a value in the node settings wins over the configuration, and a raw value
// that is not recognised falls back to the configuration's value instead of failing the launch.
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
    // Either source can allow it, and neither can take it back: false in the settings with true in
    // the configuration gives true.
    merged.allowBypassPermissions = settings.allowBypassPermissions || fallback.allowBypassPermissions;
    return merged;
}

void Node::launchFailed(SessionHost& host, std::string message) {
    const UUID id = host.id;
    host.core.failLaunch(std::move(message));
    publishState();
    publishChat(id);
    publishDetail(id);
}

// Everything that can fail is done before the new process is attached, so a failed restart leaves
// the host's earlier pty in place. Without a host or a list entry for the id nothing happens and
// nothing is published.
void Node::startClaude(const UUID& id) {
    const auto found = sessions.find(id);
    const auto workspace = list.workspace(id);
    const auto session = list.session(id);
    if (found == sessions.end() || !workspace || !session)
        return;
    const std::shared_ptr<SessionHost> host = found->second;

    const std::optional<std::string> executable = setupCheck->executable();
    if (!executable) {
        launchFailed(*host, std::string(claudeNotFound));
        return;
    }
    auto settingsFile =
        paths.writeSettings(LaunchConfig::settingsJSON(port, id, configuration.localAddress), id);
    if (!settingsFile) {
        launchFailed(*host, std::string(launchPreparationFailed) + settingsFile.error().systemWords());
        return;
    }
    // Whether a transcript exists picks the launch mode, and the same result decides further down
    // whether it is followed at once.
    const auto transcript = TranscriptLocator::find(session->claudeSessionID, paths.claudeProjects);
    const SessionDefaults defaults = launchDefaults();
    const LaunchConfig launch = LaunchConfig::make(
        *executable, session->claudeSessionID, LaunchConfig::Mode::forSession(transcript.has_value()),
        *settingsFile, hookToken, configuration.environment, defaults);
    // Kept per launch, because the settings can change while this process runs on with what it was
    // given.
    host->launchedWithBypass = defaults.allowBypassPermissions;

    const auto process = PTYProcess::create(configuration.terminalSize.cols, configuration.terminalSize.rows,
                                            PTYProcess::defaultBufferLimit);
    // The fanout and the exit handler are both set before start, so that neither early output nor
    // a quick exit is missed.
    TerminalFanout::follow(host->fanout, *process);
    // From the exit thread: only a job on the actor, which may be gone by then.
    process->onExit = [node = weak_from_this(), weakProcess = std::weak_ptr(process), id](int code) {
        // The process holds this handler, so capturing it strongly would be a cycle that keeps it
        // alive forever.
        const auto alive = node.lock();
        const auto ended = weakProcess.lock();
        if (!alive || !ended)
            return;
        // The job owns the process, so claudeExited compares against a live object and not an
        // address that may have been reused.
        alive->executor.post([node, ended, id, code] {
            if (const auto current = node.lock())
                current->claudeExited(id, ended, code);
        });
    };
    host->attach(process, now());
    process->start(launch.executable, launch.arguments, launch.environment, workspace->folderPath);
    if (transcript)
        follow(id, utf8Text(*transcript));
    publishState();
    publishChat(id);
    publishDetail(id);
}

void Node::claudeExited(const UUID& id, std::shared_ptr<PTYProcess> process, std::optional<int> code) {
    const auto found = sessions.find(id);
    // An exit of a process that a restart has replaced is old news.
    if (found == sessions.end() || found->second->pty != process)
        return;
    // An exit without a known code is recorded as -1, while a normal 0 stays 0.
    found->second->core.apply(SessionSignal{SessionSignal::ProcessExited{code.value_or(-1)}}, now());
    publishState();
    publishChat(id);
    publishDetail(id);
}

} // namespace vantle
