// Acting on a session's claude for a device: switching its permission mode, trusting its folder,
// answering a held permission request, and short notices in the session's detail.

#include "Core/FolderTrustPrompt.h"
#include "Core/HookResponse.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/PermissionModeNotice.h"

namespace vantle {

namespace {

// The most back-tabs one switch sends. At 250 ms after each press, a switch that never reaches the
// wanted mode gives up after about 1.5 seconds.
constexpr int modePresses = 6;
constexpr std::chrono::milliseconds modePressSpacing{250};
constexpr std::chrono::milliseconds trustKeySpacing{120};
constexpr std::chrono::milliseconds trustSettle{1500};
constexpr std::chrono::seconds noticeDuration{5};

// Turns a device's decision into the body that ends claude's held hook request. The original
// request is needed for answers, which are sent back together with the questions they belong to.
std::string replyBody(const ClientMessage::Decision& decision, const PendingPermission& request) {
    using Kind = ClientMessage::Decision::Kind;
    switch (decision.kind) {
    case Kind::allow:
        return HookResponse::permission({PermissionDecision::Allow{}});
    case Kind::deny:
        return HookResponse::permission({PermissionDecision::Deny{std::string(HookResponse::denialMessage)}});
    case Kind::answers: {
        const JSONValue* questions = request.input.subscript("questions");
        // A request without questions gets an empty array rather than a null dereference.
        return HookResponse::answer(questions ? *questions : JSONValue(JSONValue::Array{}), decision.answers);
    }
    case Kind::terminal:
        break;
    }
    // No decision: claude asks in its own terminal.
    return HookResponse::acknowledge();
}

} // namespace

// An unknown mode, an unknown session or one without a process is ignored without telling the
// device.
void Node::setPermissionMode(std::string_view mode, const UUID& session) {
    const auto wanted = PermissionMode::fromRawValue(mode);
    const auto found = sessions.find(session);
    if (!wanted || found == sessions.end() || !found->second->pty)
        return;
    spawn(executor, switchMode(weak_from_this(), session, found->second->pty, *wanted));
}

// claude cycles its modes with back-tab and skips the ones it does not offer; the screen tells where it
// stands. The process pressed is the one the switch began with.
Task<void> Node::switchMode(std::weak_ptr<Node> weak, UUID session, std::shared_ptr<PTYProcess> process,
                            PermissionMode wanted) {
    Executor* executor = nullptr;
    for (int presses = 0;; ++presses) {
        {
            // Not held across the pause: the switch must not keep a stopped node alive.
            const auto node = weak.lock();
            if (!node)
                co_return;
            executor = &node->executor;
            // The screen is read before each press, the first included, so a session already in
            // the wanted mode gets no key.
            const std::vector<std::string> screen = process->screenLines();
            if (PermissionMode::detect(screen) == wanted) {
                node->publishDetail(session);
                co_return;
            }
            // Tested after the screen, so the last press is judged too: presses 0 to 5 each send a
            // key, and at 6 the screen is only read once more before giving up.
            if (presses == modePresses) {
                const auto found = node->sessions.find(session);
                const bool launchedWithFlag =
                    found != node->sessions.end() && found->second->launchedWithBypass;
                node->showNotice(PermissionModeNotice::text(wanted, node->settings.allowBypassPermissions,
                                                            launchedWithFlag),
                                 session);
                co_return;
            }
        }
        process->send(std::string(PermissionMode::shiftTab));
        // Gives claude time to redraw. Reading too early would show the old mode, and the next
        // press would go past the wanted one.
        co_await sleep(*executor, modePressSpacing);
    }
}

// The keys come from the dialog found on the screen at this moment. Without that dialog nothing is
// typed, as the keys would land in whatever else claude is showing.
void Node::trustFolder(const UUID& session) {
    const auto found = sessions.find(session);
    if (found == sessions.end() || !found->second->pty)
        return;
    const std::vector<std::string> screen = found->second->pty->screenLines();
    const auto prompt = FolderTrustPrompt::detect(screen);
    if (!prompt)
        return;
    spawn(executor, typeTrustKeys(weak_from_this(), session, found->second->pty, prompt->trustKeys()));
}

Task<void> Node::typeTrustKeys(std::weak_ptr<Node> weak, UUID session, std::shared_ptr<PTYProcess> process,
                               std::vector<std::string> keys) {
    Executor* executor = nullptr;
    if (const auto node = weak.lock())
        executor = &node->executor;
    if (!executor)
        co_return;
    for (std::string& key : keys) {
        process->send(std::move(key));
        co_await sleep(*executor, trustKeySpacing);
    }
    // claude may start with a blank screen after the dialog until the terminal changes size.
    co_await sleep(*executor, trustSettle);
    // Locked and looked up afresh, because the node or the session may have gone during the
    // pauses: two keys, for example, take 2 × 120 + 1500 = 1740 ms.
    const auto node = weak.lock();
    if (!node)
        co_return;
    if (const auto found = node->sessions.find(session); found != node->sessions.end())
        found->second->nudge(node->now(), node->executor);
}

// Removing the pending permission is what claims the request. If two devices answer, the second
// finds nothing to remove and returns, so claude gets one reply and the first decision stands.
void Node::answer(const UUID& request, const UUID& session, ClientMessage::Decision decision) {
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    SessionHost& host = *found->second;
    const std::optional<PendingPermission> removed = host.core.removePermission(request);
    if (!removed)
        return;
    std::shared_ptr<HTTPConnection> connection;
    if (const auto held = host.held.find(request); held != host.held.end()) {
        connection = held->second;
        // Taken out of the held table before the reply, so that no used connection stays there
        // under this request.
        host.held.erase(held);
    }
    if (connection)
        connection->respond(HTTPServerResponse::jsonText(replyBody(decision, *removed)));
    // Left to the terminal, the request still waits there.
    if (decision.kind != ClientMessage::Decision::Kind::terminal)
        host.core.answeredPermission(removed->agentID);
    publishState();
    publishChat(session);
    publishDetail(session);
}

// Each notice gets a new generation, by which its own timer recognises it. For an unknown session
// the generation stays 0 and clearNotice finds nothing to clear.
void Node::showNotice(std::string text, const UUID& session) {
    std::uint64_t generation = 0;
    if (const auto found = sessions.find(session); found != sessions.end()) {
        found->second->notice = std::move(text);
        generation = ++found->second->noticeGeneration;
    }
    publishDetail(session);
    spawn(executor, clearNotice(weak_from_this(), session, generation));
}

Task<void> Node::clearNotice(std::weak_ptr<Node> weak, UUID session, std::uint64_t generation) {
    Executor* executor = nullptr;
    if (const auto node = weak.lock())
        executor = &node->executor;
    if (!executor)
        co_return;
    co_await sleep(*executor, noticeDuration);
    const auto node = weak.lock();
    if (!node)
        co_return;
    const auto found = node->sessions.find(session);
    // An older timer must not clear a newer notice. If notice 1 appears at 0 s and notice 2 at 3
    // s, the first timer wakes at 5 s, sees generation 2 instead of 1 and leaves; the second
    // clears its notice at 8 s.
    if (found == node->sessions.end() || found->second->noticeGeneration != generation ||
        !found->second->notice)
        co_return;
    found->second->notice.reset();
    node->publishDetail(session);
}

} // namespace vantle
