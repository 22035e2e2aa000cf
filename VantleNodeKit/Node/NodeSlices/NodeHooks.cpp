// What a running claude tells the node: hook events and status-line reports posted to the hook
// endpoint, the hang-up of a held request, and the transcript it writes, which the node follows.

#include "Core/GitHead.h"
#include "Core/StatusLineInfo.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/Node.h"

namespace vantle {

namespace {

constexpr std::chrono::milliseconds transcriptPoll{500};
// A turn's end asks for the usage again, at most this often.
constexpr std::chrono::seconds usageProbeSpacing{300};

} // namespace

void Node::handle(RoutedMessage message, std::shared_ptr<HTTPConnection> holding) {
    const auto found = sessions.find(message.routeID);
    const auto workspace = list.workspace(message.routeID);
    const auto session = list.session(message.routeID);
    if (found == sessions.end() || !workspace || !session) {
        // claude must not wait on a session the node no longer runs.
        if (holding)
            holding->respond(HTTPServerResponse{});
        return;
    }
    const std::shared_ptr<SessionHost> host = found->second;
    if (message.requestID && holding)
        host->held[*message.requestID] = std::move(holding);

    if (const auto* hook = message.payload.as<RoutedMessage::Payload::Hook>())
        handleHook(hook->envelope, message.requestID, *workspace, *session, *host);
    else if (const auto* report = message.payload.as<RoutedMessage::Payload::StatusLine>())
        takeStatusLine(report->report, *session, *host);
    else if (message.requestID)
        requestClosed(*message.requestID, *host);
}

void Node::handleHook(const HookEnvelope& envelope, std::optional<UUID> requestID, const Workspace& workspace,
                      const WorkspaceSession& session, SessionHost& host) {
    // claude starts a new Claude session of its own on /clear and the like; the transcript follows it.
    if (const auto reported = UUID::parse(envelope.sessionID);
        reported && *reported != session.claudeSessionID)
        replaceList(list.updatingClaudeSession(session.id, *reported));
    if (envelope.transcriptPath)
        follow(session.id, *envelope.transcriptPath);
    // Only a request the endpoint holds can be answered from a device.
    if (requestID && envelope.event.is<HookEvent::PermissionRequest>()) {
        if (auto permission = PendingPermission::make(*requestID, envelope))
            host.core.addPermission(std::move(*permission));
    }
    host.core.apply(envelope, now());

    if (envelope.event.is<HookEvent::Stop>()) {
        // A turn may have switched branches.
        if (auto branch = GitHead::branch(workspace.folderPath))
            branches[workspace.id] = std::move(*branch);
        else
            branches.erase(workspace.id);
        // A turn uses up plan; the usage shown is read again, but not more often than the spacing.
        const auto checkedAt = usageProbe->checkedAt();
        if (!checkedAt || now() - *checkedAt >= usageProbeSpacing)
            probe(workspace.id);
    }
    // Someone is looking at the session as the turn ends: it is seen, not waiting to be seen.
    for (const auto& [id, client] : clients) {
        if (client->focus() == session.id && client->isActive()) {
            userViewed(session.id);
            break;
        }
    }
    publishState();
    publishChat(session.id);
    publishDetail(session.id);
}

void Node::takeStatusLine(const JSONValue& report, const WorkspaceSession& session, SessionHost& host) {
    const std::optional<StatusLineInfo> previous = host.core.status;
    StatusLineInfo info = StatusLineInfo::parse(report);
    host.core.apply(info);
    if (info.transcriptPath)
        follow(session.id, *info.transcriptPath);

    // claude's session name titles the session when it is news: a title a device gave stays until
    // claude reports another name.
    if (info.sessionName && session.title != info.sessionName) {
        const bool isNew = previous ? previous->sessionName != info.sessionName : !session.title.has_value();
        if (isNew)
            replaceList(list.retitlingSession(session.id, info.sessionName));
    }
    publishState();
    publishChat(session.id);
    publishDetail(session.id);
}

void Node::requestClosed(const UUID& request, SessionHost& host) {
    host.held.erase(request);
    if (!host.core.removePermission(request))
        return;
    const UUID id = host.id;
    publishState();
    publishChat(id);
    publishDetail(id);
}

Task<void> Node::watchTranscript(std::weak_ptr<Node> node, UUID session, std::shared_ptr<SessionHost> host,
                                 CancelToken cancel) {
    Executor* executor = nullptr;
    if (const auto alive = node.lock())
        executor = &alive->executor;
    while (executor && !cancel.isCancelled()) {
        const std::optional<std::string> path = host->core.transcriptPath;
        std::optional<ChatLog> log = co_await host->feed.poll();
        // A log read just before the transcript changed belongs to the old one.
        if (log && !cancel.isCancelled() && host->core.transcriptPath == path) {
            if (const auto alive = node.lock())
                alive->show(std::move(*log), session);
        }
        co_await sleep(*executor, transcriptPoll, cancel);
    }
}

void Node::follow(const UUID& session, std::string path) {
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    const std::shared_ptr<SessionHost> host = found->second;
    if (host->core.transcriptPath == path && !host->core.chat.items().empty())
        return;
    host->core.follow(path);
    spawn(executor, readTranscript(weak_from_this(), session, host, std::move(path)));
}

// The chat starts over with the new transcript and shows what it holds without waiting for the poll.
Task<void> Node::readTranscript(std::weak_ptr<Node> node, UUID session, std::shared_ptr<SessionHost> host,
                                std::string path) {
    std::optional<ChatLog> started = co_await host->feed.follow(path);
    if (started) {
        if (const auto alive = node.lock())
            alive->show(std::move(*started), session);
    }
    std::optional<ChatLog> contents = co_await host->feed.poll();
    if (contents) {
        if (const auto alive = node.lock())
            alive->show(std::move(*contents), session);
    }
}

void Node::show(ChatLog log, const UUID& session) {
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    SessionCore& core = found->second->core;
    const bool hadFirstPrompt = core.chat.firstUserText().has_value();
    core.show(std::move(log));
    publishChat(session);
    publishDetail(session);
    // The session may be titled after its first prompt.
    if (!hadFirstPrompt && core.chat.firstUserText())
        publishState();
}

} // namespace vantle
