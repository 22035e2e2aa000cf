// The node's side of its connected devices: the client table, the authentication gate and what each
// message a device sends makes the node do.

#include "Platform/HomeFolder.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/WireHelloBuilder.h"
#include "Wire/ServerMessage.h"

#include <algorithm>
#include <thread>
#include <type_traits>

namespace vantle {

namespace {

// How long a newly attached terminal stays one column narrower, to make its program redraw.
constexpr std::chrono::milliseconds attachRedrawHold{80};

// Used for two refusals: receive sends one when a device has not authenticated, authenticate when
// it cannot tell which device is speaking.
ServerMessage unauthorized(std::string_view reason) {
    return {ServerMessage::Unauthorized{std::string(reason)}};
}

} // namespace

// The table is filled before the device has authenticated; receive, not membership here, decides
// what it may ask for. A second connection under the same id replaces the first. The move happens
// inside the assignment, after id() has been read, so client is still set when it picks the slot.
void Node::connect(std::shared_ptr<ConnectedDevice> client) {
    clients[client->id()] = std::move(client);
}

// Takes the device out of each place that the other methods here enter it under its id: the
// network and port subscriptions from authenticate, the terminals from attachTerminal and the
// agent watch from FocusAgent. It runs the same for a device that never authenticated or was
// relayed, and so never subscribed. A new kind of registration by device id needs its removal
// here.
void Node::disconnect(std::shared_ptr<ConnectedDevice> client) {
    clients.erase(client->id());
    net->unsubscribe(client->id());
    ports->unsubscribe(client->id());
    // A device may be attached to several terminals at once and no list of them is kept, so every
    // session is asked to let go of it.
    for (auto& [id, host] : sessions)
        host->fanout->detach(client->id());
    shells->detach(client->id());
    agentWatches->stop(client->id());
}

// A session can be in the table without a process, so this can be less than the size of the table:
// with three sessions of which one has a null pty, the result is 2.
std::size_t Node::launchedSessionCount() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(sessions, [](const auto& entry) { return entry.second->pty != nullptr; }));
}

// Counts connections, not authenticated devices, since connect enters a device before its token is
// checked.
std::size_t Node::connectedDeviceCount() const {
    return clients.size();
}

// Sessions are searched before shells, so one id type serves both and the terminal messages need
// not say which they mean. Either part of the result can be null: an unknown id gives neither, and
// a session that has no process still gives its fanout. Callers test the part they use.
Node::Terminal Node::terminal(const UUID& id) const {
    if (const auto session = host(id))
        return {session->pty, session->fanout};
    if (const auto shell = shells->find(id))
        return {shell->pty, shell->fanout};
    return {};
}

// Gives null for an unknown id and, unlike operator[], adds no empty entry. The caller shares
// ownership, so the host stays valid even if the session leaves the table meanwhile.
std::shared_ptr<SessionHost> Node::host(const UUID& session) const {
    const auto found = sessions.find(session);
    return found == sessions.end() ? nullptr : found->second;
}

// The order of the branches is the gate: Auth and Ping are answered for anyone, and whatever comes
// after the isAuthenticated test needs an authenticated device. A new kind of message placed above
// that test would skip it. The two kinds that must be awaited are handled here because dispatch is
// not a coroutine. Message and client are taken by value so that they live in the coroutine's
// frame while it is suspended.
Task<void> Node::receive(ClientMessage message, std::shared_ptr<ConnectedDevice> client) {
    if (const auto* auth = std::get_if<ClientMessage::Auth>(&message.kind))
        authenticate(client, auth->token);
    else if (std::holds_alternative<ClientMessage::Ping>(message.kind))
        client->send({ServerMessage::Pong{}});
    else if (!client->isAuthenticated())
        client->send(unauthorized(Pairing::notAuthenticated));
    else if (auto* change = std::get_if<ClientMessage::SetNodeSettings>(&message.kind))
        co_await changeSettings(std::move(change->settings), client);
    else if (const auto* setupRun = std::get_if<ClientMessage::RunSetup>(&message.kind))
        co_await runSetup(setupRun->action, client);
    else
        dispatch(message, client);
    co_return;
}

// Runs behind the gate in receive and does not check authentication again. The branch is chosen at
// compile time for each kind; a kind without one reaches the static_assert, whose condition
// depends on Kind and so fails the build only then.
void Node::dispatch(const ClientMessage& message, const std::shared_ptr<ConnectedDevice>& client) {
    std::visit(
        [&]<class Kind>(const Kind& kind) {
            using M = ClientMessage;
            if constexpr (std::is_same_v<Kind, M::Focus>)
                focus(client, kind.session);
            else if constexpr (std::is_same_v<Kind, M::AddWorkspace>)
                addWorkspace(kind.path, client);
            else if constexpr (std::is_same_v<Kind, M::RemoveWorkspace>)
                removeWorkspace(kind.workspace);
            else if constexpr (std::is_same_v<Kind, M::AddSession>)
                addSession(kind.workspace);
            else if constexpr (std::is_same_v<Kind, M::CloseSession>)
                closeSession(kind.session);
            else if constexpr (std::is_same_v<Kind, M::RenameSession>)
                renameSession(kind.session, kind.title);
            else if constexpr (std::is_same_v<Kind, M::RestartSession>)
                startClaude(kind.session);
            else if constexpr (std::is_same_v<Kind, M::Send>)
                send(kind.text, kind.session);
            else if constexpr (std::is_same_v<Kind, M::Interrupt>)
                interrupt(kind.session);
            else if constexpr (std::is_same_v<Kind, M::SetPermissionMode>)
                setPermissionMode(kind.mode, kind.session);
            else if constexpr (std::is_same_v<Kind, M::TrustFolder>)
                trustFolder(kind.session);
            else if constexpr (std::is_same_v<Kind, M::Answer>)
                answer(kind.request, kind.session, kind.decision);
            else if constexpr (std::is_same_v<Kind, M::Presence>)
                setPresence(kind.active, client);
            else if constexpr (std::is_same_v<Kind, M::TerminalAttach>)
                attachTerminal(client, kind.session);
            else if constexpr (std::is_same_v<Kind, M::TerminalDetach>)
                detachTerminal(client, kind.session);
            else if constexpr (std::is_same_v<Kind, M::TerminalInput>) {
                // Straight into the process's own input queue; dropped while the terminal has none.
                if (const auto process = terminal(kind.session).process)
                    process->send(kind.data);
            } else if constexpr (std::is_same_v<Kind, M::TerminalResize>) {
                // The process keeps the size within its bounds; here it only has to fit an int.
                const auto fit = [](std::int64_t value) {
                    // Clamped before the cast, because a 64-bit value may not fit: 5,000,000,000
                    // becomes 100,000 and -3 becomes 0, where the cast alone could give an
                    // unrelated number.
                    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100'000));
                };
                if (const auto process = terminal(kind.session).process)
                    process->resize(fit(kind.cols), fit(kind.rows));
            } else if constexpr (std::is_same_v<Kind, M::ListFiles>)
                listFiles(client, kind);
            else if constexpr (std::is_same_v<Kind, M::GetNodeSettings>)
                client->send({ServerMessage::NodeSettings{wireSettings()}});
            else if constexpr (std::is_same_v<Kind, M::CheckControl>)
                controlCheck->start(kind.keep, net->current().control.has_value());
            else if constexpr (std::is_same_v<Kind, M::Commands>)
                sendCommands(kind.workspace, client);
            else if constexpr (std::is_same_v<Kind, M::RenameNode>)
                renameNode(kind.name, client);
            else if constexpr (std::is_same_v<Kind, M::RefreshUsage>)
                refreshUsage();
            else if constexpr (std::is_same_v<Kind, M::OpenShell>)
                openShell(kind.workspace, client);
            else if constexpr (std::is_same_v<Kind, M::CloseShell>)
                shells->close(kind.id);
            else if constexpr (std::is_same_v<Kind, M::FocusAgent>)
                agentWatches->follow(client, kind.session, kind.agent, kind.toolUseID);
            else if constexpr (std::is_same_v<Kind, M::OpenMachineShell>)
                openMachineShell(client);
            else if constexpr (std::is_same_v<Kind, M::OpenPort>)
                openPort(kind.machine, kind.port, kind.label, client);
            else if constexpr (std::is_same_v<Kind, M::ClosePort>)
                closePort(kind.id, client);
            else if constexpr (std::is_same_v<Kind, M::ListPorts>)
                listPorts(kind.request, client);
            else if constexpr (std::is_same_v<Kind, M::Net>)
                netCommand(kind.command, client);
            else if constexpr (std::is_same_v<Kind, M::Unknown> || std::is_same_v<Kind, M::Auth> ||
                               std::is_same_v<Kind, M::Ping> || std::is_same_v<Kind, M::SetNodeSettings> ||
                               std::is_same_v<Kind, M::RunSetup>) {
                // A kind only a newer device knows is ignored; the others were answered by receive.
            } else
                static_assert(sizeof(Kind) == 0,
                              "every kind of client message is handled here or in receive");
        },
        message.kind);
}

// A relayed device is identified by the peer it came through and its token is not looked at; a
// direct one must have a token that pairing knows. An empty result means refusal.
std::optional<Pairing::Device> Node::deviceOf(const std::optional<MeshPeer>& relayedFrom,
                                              std::string_view token) const {
    return relayedFrom ? std::optional(relayedFrom->device()) : pairing.authenticate(token);
}

// On success the device is set first, then told hello, then the state, so that it knows the node
// before it reads the state. On failure it gets only the refusal: nothing is set or subscribed,
// and it may send Auth again.
void Node::authenticate(const std::shared_ptr<ConnectedDevice>& client, std::string_view token) {
    const std::optional<Pairing::Device> device = deviceOf(client->peer(), token);
    if (!device) {
        client->send(unauthorized(Pairing::unknownDevice));
        return;
    }
    client->setDevice(device);

    const NodeIdentity identity = this->identity();
    WireHello hello = WireHelloBuilder::build(identity.id, identity.name, HomeFolder::path(), files.roots());
    if (client->peer())
        hello.viaPeer = true;
    client->send({ServerMessage::Hello{std::move(hello)}});
    client->send({ServerMessage::State{makeState()}});
    // A check that is neither running nor finished with a report has nothing to show, so the
    // device hears of it only in the other cases.
    if (const WireControlCheck& check = controlCheck->current(); check.running || check.report)
        client->send({ServerMessage::ControlCheck{check}});
    // A relayed device sees this PC through the network of the machine it came from, not this one's.
    if (!client->peer()) {
        // Both subscriptions are keyed by the client's id, which is what disconnect uses to end
        // them.
        net->subscribe(client->id(), client);
        ports->subscribe(client->id(), client);
    }
}

// Moves the device's focus and sends it the session in full. No session clears the focus. The
// comparison with the old focus has to come before setFocus overwrites it; focusing the same
// session again keeps its agent watch but sends the chat and detail anew.
void Node::focus(const std::shared_ptr<ConnectedDevice>& client, std::optional<UUID> session) {
    // A sub-agent belongs to the session it was opened in.
    if (session != client->focus())
        agentWatches->stop(client->id());
    // Stored even if the node has no such session; the device is then sent nothing.
    client->setFocus(session);
    if (!session)
        return;
    const auto found = sessions.find(*session);
    if (found == sessions.end())
        return;
    const std::shared_ptr<SessionHost> host = found->second;
    // Focus alone does not count as seeing the session. For an inactive device that is left to
    // setPresence, when it becomes active.
    if (client->isActive())
        userViewed(host->id);

    // The device starts from the whole list, which is also what later deltas are built against.
    updateChat(*host);
    client->send({ServerMessage::Chat{host->id, ChatDelta::whole(host->chat.segments())}});
    if (auto detail = makeDetail(host->id))
        client->send({ServerMessage::Session{std::move(*detail)}});
    publishState();
}

// Becoming active counts as viewing the focused session, as focusing it while active does.
// Becoming inactive only records the fact.
void Node::setPresence(bool active, const std::shared_ptr<ConnectedDevice>& client) {
    client->setActive(active);
    if (!active)
        return;
    const auto session = client->focus();
    if (!session || !sessions.contains(*session))
        return;
    userViewed(*session);
    publishState();
}

// The session must be in the table, since at() throws for an unknown id; focus and setPresence
// look it up first. Nothing is published here, so the caller follows with publishState.
void Node::userViewed(const UUID& session) {
    sessions.at(session)->core.apply(SessionSignal{SessionSignal::UserViewed{}}, now());
}

// The device is attached before the redraw is asked for, so that it is already listening when the
// program draws. A terminal without a process is still attached to, just not redrawn.
void Node::attachTerminal(const std::shared_ptr<ConnectedDevice>& client, const UUID& id) {
    const Terminal found = terminal(id);
    if (!found.fanout)
        return;
    found.fanout->attach(client);
    if (!found.process)
        return;
    // A program draws only what changes; a change of size makes it draw the whole screen for the new
    // device to see.
    found.process->redraw(executor, attachRedrawHold);
}

void Node::detachTerminal(const std::shared_ptr<ConnectedDevice>& client, const UUID& id) {
    if (const auto fanout = terminal(id).fanout)
        fanout->detach(client->id());
}

// Listing a large folder touches the disk; the device gets its answer from the thread that did it.
void Node::listFiles(const std::shared_ptr<ConnectedDevice>& client, ClientMessage::ListFiles request) const {
    // The thread captures copies and not the node, so it does not depend on the node outliving the
    // listing. The shared client stays valid even if the device disconnects meanwhile.
    std::thread([service = files, client, request = std::move(request)] {
        // The request and path go back with the answer, so that the device can match it to its
        // question when several listings finish out of order. A failure leaves the entries empty
        // and sets the error.
        ServerMessage::Files answer{request.request, request.path, {}, std::nullopt};
        if (auto entries = service.list(request.path))
            answer.entries = std::move(*entries);
        else
            answer.error = entries.error().message();
        client->send({std::move(answer)});
    }).detach();
}

} // namespace vantle
