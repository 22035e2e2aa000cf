// What the devices see of the node: the node-wide state, each session's chat and detail, built from the
// actor's own state and sent only when they differ from what was sent last.

#include "Core/PlanUsage.h"
#include "Core/StartupHint.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/NodeInfo.h"
#include "VantleNodeKit/WireBuilders/WireDetailBuilder.h"
#include "VantleNodeKit/WireBuilders/WireStateBuilder.h"
#include "Wire/ServerMessage.h"

namespace vantle {

// Builds the whole state afresh and compares it with the last one sent, so callers can call it
// after a change without knowing whether the change is visible to devices. sentState is one copy
// for the node, not one per device.
void Node::publishState() {
    WireState state = makeState();
    if (sentState == state)
        return;
    // Remembered before sending, so that a device that authenticates later is not sent it again.
    sentState = state;
    // The move empties state, which is why the copy into sentState has to come first.
    const ServerMessage message{ServerMessage::State{std::move(state)}};
    ConnectedDevice::sendToEach(authenticatedClients(), message);
}

void Node::publishChat(const UUID& session) {
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    // Moves on even with nobody looking: a device that focuses later gets the whole list anyway.
    auto delta = updateChat(*found->second);
    if (!delta)
        return;
    const ServerMessage message{ServerMessage::Chat{session, std::move(*delta)}};
    ConnectedDevice::sendToEach(focusedOn(session), message);
}

void Node::publishDetail(const UUID& session) {
    auto detail = makeDetail(session);
    if (!detail)
        return;
    // makeDetail returned a value, which it does only for a session that has a host, so at()
    // cannot throw here.
    SessionHost& host = *sessions.at(session);
    if (host.sentDetail == detail)
        return;
    // Stored even when no device is focused on the session. A device that focuses later therefore
    // gets nothing from this method until the detail changes again. The copy must precede the move
    // below.
    host.sentDetail = detail;
    const ServerMessage message{ServerMessage::Session{std::move(*detail)}};
    ConnectedDevice::sendToEach(focusedOn(session), message);
}

std::optional<ChatDelta> Node::updateChat(SessionHost& host) {
    return host.chat.update(host.core.chat.items(), folderOf(host.id));
}

// Returns owning pointers, so each device stays alive while a message goes out even if its entry
// leaves clients meanwhile.
std::vector<std::shared_ptr<ConnectedDevice>> Node::authenticatedClients() const {
    std::vector<std::shared_ptr<ConnectedDevice>> found;
    for (const auto& [id, client] : clients) {
        if (client->isAuthenticated())
            found.push_back(client);
    }
    return found;
}

// Every call sends: a device that asks again hears the check as it stands.
void Node::publishControl(const WireControlCheck& check) {
    const ServerMessage message{ServerMessage::ControlCheck{check}};
    ConnectedDevice::sendToEach(authenticatedClients(), message);
}

std::vector<std::shared_ptr<ConnectedDevice>> Node::focusedOn(const UUID& session) const {
    std::vector<std::shared_ptr<ConnectedDevice>> found;
    for (const auto& [id, client] : clients) {
        if (client->focus() == session)
            found.push_back(client);
    }
    return found;
}

std::optional<std::string> Node::folderOf(const UUID& session) const {
    // The lookup goes by session id and yields the workspace that holds the session. A session
    // that is no longer in the list has no folder.
    if (auto workspace = list.workspace(session))
        return std::move(workspace->folderPath);
    return std::nullopt;
}

AgentWatches::Session Node::agentSession(const UUID& session) const {
    const auto found = sessions.find(session);
    // The two lookups are independent: a listed session without a host still gives its folder,
    // next to a null host.
    return {found == sessions.end() ? nullptr : found->second, folderOf(session)};
}

WireState Node::makeState() const {
    const NodeIdentity identity = this->identity();
    WireState state;
    state.nodeID = identity.id;
    state.nodeName = identity.name;
    state.os = NodeInfo::os();
    state.setup = WireStateBuilder::setup(setupCheck->state());
    state.claudeVersion = setupCheck->claudeVersion();
    if (const auto& auth = setupCheck->auth())
        state.account = auth->email;

    // Every session's status line carries the same account's limits; the first one found will do.
    const StatusLineInfo* report = nullptr;
    for (const auto& [id, host] : sessions) {
        if (host->core.status) {
            report = &*host->core.status;
            break;
        }
    }
    // With no status line from any session both windows are passed as empty, and the usage probe's
    // result is the only source left.
    const PlanUsage plan = PlanUsage::combine(report ? report->fiveHour : std::nullopt,
                                              report ? report->sevenDay : std::nullopt, usageProbe->usage());
    if (!plan.isEmpty())
        state.usage = WireStateBuilder::usage(plan, usageProbe->checkedAt());

    for (const Workspace& workspace : list.workspaces) {
        WireWorkspace wire{workspace.id, workspace.name, workspace.folderPath, std::nullopt,
                           {},           std::nullopt};
        // branches has no entry for a folder where startWorkspace found no branch, and the wire
        // branch then stays unset.
        if (const auto branch = branches.find(workspace.id); branch != branches.end())
            wire.branch = branch->second;
        // Sessions are taken from the saved list, not from the hosts, so they keep the list's
        // order and one without a host is still shown.
        for (const WorkspaceSession& session : workspace.sessions)
            wire.sessions.push_back(wireSession(session));
        wire.shells = shells->wire(workspace.id);
        state.workspaces.push_back(std::move(wire));
    }
    // Shells opened by openMachineShell are filed under no workspace, and nullopt selects those.
    state.shells = shells->wire(std::nullopt);
    state.setupTerminal = shells->setupTerminal();
    return state;
}

WireSession Node::wireSession(const WorkspaceSession& session) const {
    const auto found = sessions.find(session.id);
    const SessionHost* host = found == sessions.end() ? nullptr : found->second.get();
    // A session whose start failed has no host; it shows as idle.
    static const SessionCore idle;
    const SessionCore& core = host ? host->core : idle;

    const SessionDisplay display = core.state.display();
    // A pty alone does not mean that claude runs: startClaude attaches it before starting the
    // process, and claudeExited leaves it in place. The pid decides.
    const bool running = host && host->pty && host->pty->pid();
    // starting covers the gap between launch and the first sign of life. With a pid, no status
    // line, no launch error and an Idle display it is true; the first status line, or a display
    // other than Idle, turns it false.
    return WireSession{
        .id = session.id,
        .title = session.displayTitle(core.chat.firstUserText()),
        .display = WireStateBuilder::display(display),
        .lastMessage = core.lastMessage,
        .runningAgents = core.agents.runningCount(),
        .starting = running && !core.status && !core.launchError && display.is<SessionDisplay::Idle>(),
        .launchError = core.launchError,
    };
}

std::optional<WireSessionDetail> Node::makeDetail(const UUID& session) {
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return std::nullopt;
    SessionHost& host = *found->second;
    const SessionCore& core = host.core;
    const std::optional<std::string> cwd = folderOf(session);
    // Read once, so that the permission mode and the startup hint below are judged from the same
    // screen.
    const std::vector<std::string> screen = host.screen();

    WireSessionDetail detail;
    detail.id = session;
    detail.permissions = host.permissionForms.build(core.permissions, cwd);
    if (core.status)
        detail.status = WireDetailBuilder::status(*core.status);
    // The screen shows a mode switched in the terminal itself, which no hook reports.
    if (const auto mode = PermissionMode::detect(screen).or_else([&] { return core.permissionMode; }))
        detail.permissionMode = std::string(mode->rawValue());
    for (const AgentTree::Row& row : core.agents.rows())
        detail.agents.push_back(WireDetailBuilder::agent(row, cwd));
    detail.changes = core.changes.paths();

    const bool running = host.pty && host.pty->pid();
    // A hint is considered only while claude has started but has sent no status line and no launch
    // error is known.
    if (running && !core.status && !core.launchError && core.launchedAt) {
        // Counted in fractional seconds: launched at 10:00:00 and built at 10:00:12.5 gives 12.5.
        // The time is taken at this call, so a hint that depends on waiting longer appears only
        // when the detail is built again.
        const std::chrono::duration<double> elapsed = now() - *core.launchedAt;
        if (const auto hint = StartupHint::evaluate(elapsed.count(), false, screen))
            detail.hint = WireDetailBuilder::hint(*hint);
    }
    detail.notice = host.notice;
    detail.skippedBytes = core.chat.skippedBytes();
    detail.malformedLines = core.chat.malformedLines();
    return detail;
}

} // namespace vantle
