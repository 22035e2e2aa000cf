#pragma once

#include "Core/RoutedMessage.h"
#include "Core/SessionDefaults.h"
#include "Core/WorkspaceList.h"
#include "Platform/CancelToken.h"
#include "Platform/Executor.h"
#include "Platform/SystemError.h"
#include "Platform/Task.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Net/NetSupervisor.h"
#include "VantleNodeKit/Net/Pairing.h"
#include "VantleNodeKit/Net/Ports/PortService.h"
#include "VantleNodeKit/Node/AgentWatches.h"
#include "VantleNodeKit/Node/ControlCheck.h"
#include "VantleNodeKit/Node/FileService.h"
#include "VantleNodeKit/Node/Hosting/ConnectedDevice.h"
#include "VantleNodeKit/Node/Hosting/SessionHost.h"
#include "VantleNodeKit/Node/Hosting/TerminalHost.h"
#include "VantleNodeKit/Node/IdentityStore.h"
#include "VantleNodeKit/Node/NodeConfiguration.h"
#include "VantleNodeKit/Node/NodePaths.h"
#include "VantleNodeKit/Node/NodeSettings.h"
#include "VantleNodeKit/Node/SetupCheck.h"
#include "VantleNodeKit/Node/Shells.h"
#include "VantleNodeKit/Node/UsageProbe.h"
#include "Wire/ClientMessage.h"
#include "Wire/WireFields.h"
#include "Wire/WireNodeSettings.h"
#include "Wire/WireSessionDetail.h"
#include "Wire/WireSetupAction.h"
#include "Wire/WireState.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// The running node: an actor on its own executor that owns the claude sessions, the connected devices
// and the per-second upkeep, with the long-lived services that the HTTP threads use directly (identity,
// pairing, files, the hook token, the device network and its port tunnels). Its parts run on the same
// executor and report back to it: the setup check, the usage probe, the control check, the shells and
// the sub-agent watches. Construction starts nothing; the HTTP front starts the node once its listener is up
// and stops it after the listener has stopped. Its body is Node.cpp and, one file per concern, NodeSlices/.
class Node : public std::enable_shared_from_this<Node> {
public:
    using Clock = std::chrono::system_clock;

    using Configuration = NodeConfiguration;

    // Reads the identity (creating node.json when there is none), the paired devices and the workspace
    // list. Fails only when node.json exists but cannot be read: a fresh identity would cut the node
    // off from every device paired with it. `now` is the wall clock of session launch times.
    static std::expected<std::shared_ptr<Node>, SystemError>
    create(Executor& executor, NodePaths paths, Configuration configuration,
           std::function<Clock::time_point()> now = Clock::now);

    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Readable from any thread.
    Executor& executor;
    const NodePaths paths;
    const Configuration configuration;
    // This run's secret for hook and status-line posts; never stored.
    const std::string hookToken;
    Pairing pairing;
    const FileService files;
    // The device network: its state, its subscribers and this run's mesh mark.
    const std::shared_ptr<NetSupervisor> net;
    // Tunnels to ports of other machines of the device network.
    const std::shared_ptr<PortService> ports;
    // A copy taken under the identity store's lock.
    NodeIdentity identity() const { return identityStore.value(); }
    // The paired device that a device's `auth` with `token` proves it to be; a device relayed by another
    // machine of the device network (`relayedFrom`) was vouched for by the mesh helper. Any thread.
    std::optional<Pairing::Device> deviceOf(const std::optional<MeshPeer>& relayedFrom,
                                            std::string_view token) const;

    // On the executor, once, with the port the HTTP front listens on.
    Task<void> start(std::uint16_t port);
    // On the executor, once: ends the upkeep, answers held hook requests, ends the sessions' processes
    // (waiting a little for them) and removes this run's hook settings. Always returns.
    Task<void> stop();
    // The per-second upkeep; run by the ticker on the executor.
    void tick();

    // Devices, all on the executor. A connection's messages arrive one at a time, each handled to its
    // end before the next.
    void connect(std::shared_ptr<ConnectedDevice> client);
    // Forgets the device everywhere it was entered; nothing is sent.
    void disconnect(std::shared_ptr<ConnectedDevice> client);
    Task<void> receive(ClientMessage message, std::shared_ptr<ConnectedDevice> client);
    // Sessions whose claude was started, whether it still runs or has ended.
    std::size_t launchedSessionCount() const;
    // Devices connected now, authenticated or not.
    std::size_t connectedDeviceCount() const;

    // What a device's terminal id names: a session's process (none while it has none) and output.
    struct Terminal {
        std::shared_ptr<PTYProcess> process;
        std::shared_ptr<TerminalFanout> fanout;
    };
    Terminal terminal(const UUID& id) const;
    // What the node runs for a listed session; none once it is stopped or before the node has started it.
    std::shared_ptr<SessionHost> host(const UUID& session) const;

    // Workspaces and sessions. Each change of the list is saved before the state goes out.
    void addWorkspace(std::string path, const std::shared_ptr<ConnectedDevice>& client);
    void removeWorkspace(const UUID& workspace);
    void addSession(const UUID& workspace);
    // A blank title clears it.
    void renameSession(const UUID& session, std::string_view title);
    void closeSession(const UUID& session);
    // Reads the folder's branch and starts each of its sessions.
    void startWorkspace(const Workspace& workspace);
    // Ends the session's activity and forgets its host; the list keeps it.
    void stopSession(const UUID& session);

    // What an import brought: workspaces and sessions new to the node, and the workspaces left out
    // because their folder is not on this PC.
    struct ImportResult {
        std::int64_t workspaces = 0;
        std::int64_t sessions = 0;
        std::int64_t skipped = 0;

        bool operator==(const ImportResult&) const = default;
        VANTLE_WIRE_FIELDS(ImportResult, workspaces, sessions, skipped)
    };
    // Merges a list kept elsewhere into the node's and starts what is new as a device's additions
    // would be; saved and published only when something is new.
    ImportResult importWorkspaces(WorkspaceList incoming);

    // Changes the settings for a device (none for the node's own callers), saves them and tells every
    // device; a refused change or a failed save is told to the asking device alone.
    Task<void> changeSettings(WireNodeSettingsChange change, std::shared_ptr<ConnectedDevice> client);
    // To every authenticated device, when they differ from what was sent last.
    void publishSettings();
    WireNodeSettings wireSettings() const;

    // Pushes to devices, each only when it differs from what was last sent: the node-wide state to
    // every authenticated device, a session's chat and detail to the devices looking at it.
    void publishState();
    void publishChat(const UUID& session);
    void publishDetail(const UUID& session);
    WireState makeState() const;
    // None for a session without a host.
    std::optional<WireSessionDetail> makeDetail(const UUID& session);

    // Asks the usage probe (see UsageProbe) to run in a workspace's folder; nothing happens until claude
    // is installed and logged in, or for an unknown workspace.
    void probe(const UUID& workspace);
    // Answers at once: the workspace's known commands, or none while a probe is asked for them.
    void sendCommands(const UUID& workspace, const std::shared_ptr<ConnectedDevice>& client);
    // Stores and announces a valid name; a failure is told to the asking device, when there is one.
    bool renameNode(std::string_view name, const std::shared_ptr<ConnectedDevice>& client);

    // claude in the sessions: checking the installation (see SetupCheck), starting and restarting it in
    // a session's terminal, and noting its end. Once a check finds claude ready, the sessions without
    // one get it.
    Task<void> checkSetup();
    void startClaude(const UUID& session);
    void claudeExited(const UUID& session, std::shared_ptr<PTYProcess> process, std::optional<int> code);

    // What a session's claude reports: a hook post or status-line report, or the hang-up of a held
    // request. `holding` is the connection of a request held for a device's answer.
    void handle(RoutedMessage message, std::shared_ptr<HTTPConnection> holding);
    // Follows the session's transcript at `path`, showing what it holds at once.
    void follow(const UUID& session, std::string path);
    // Takes a chat read from the session's transcript.
    void show(ChatLog log, const UUID& session);

    // Typing into a session's claude as a user would.
    void send(std::string text, const UUID& session);
    void interrupt(const UUID& session);

    // Acting on a session for a device: permission mode, folder trust, a held request's answer, and
    // notices shown for a few seconds in the session's detail.
    void setPermissionMode(std::string_view mode, const UUID& session);
    void trustFolder(const UUID& session);
    void answer(const UUID& request, const UUID& session, ClientMessage::Decision decision);
    void showNotice(std::string text, const UUID& session);

    // Plain terminals on the machine (see Shells), opened for devices as the settings allow: shells in
    // a workspace's folder or in the home folder, and the one setup terminal that installs Claude Code
    // or logs it in or out. The node's stop ends them all.
    void openShell(const UUID& workspace, const std::shared_ptr<ConnectedDevice>& client);
    void openMachineShell(const std::shared_ptr<ConnectedDevice>& client);
    Task<void> runSetup(WireSetupAction action, std::shared_ptr<ConnectedDevice> client);

    // A device-network command from a device: refused for a relayed one, else carried out by the
    // network supervisor and answered when it ends, while the node goes on.
    void netCommand(NetCommand command, const std::shared_ptr<ConnectedDevice>& client);

    // Port tunnels for devices, each answered from a thread of its own: only directly attached devices
    // open and close them; any device may list this PC's listening ports.
    void openPort(std::string machine, std::int64_t port, std::optional<std::string> label,
                  const std::shared_ptr<ConnectedDevice>& client);
    void closePort(const UUID& id, const std::shared_ptr<ConnectedDevice>& client);
    void listPorts(std::string request, const std::shared_ptr<ConnectedDevice>& client) const;

private:
    void refreshUsage();

    Node(Executor& executor, NodePaths paths, Configuration configuration, NodeIdentity identity,
         WorkspaceList list, std::function<Clock::time_point()> now);

    static Task<void> runTicker(Executor& executor, std::weak_ptr<Node> node, CancelToken cancel);
    bool needsNudge(const SessionHost& host, Clock::time_point now) const;
    void answerHeldHooks(SessionHost& host);
    bool anySessionRunning() const;

    void dispatch(const ClientMessage& message, const std::shared_ptr<ConnectedDevice>& client);
    void authenticate(const std::shared_ptr<ConnectedDevice>& client, std::string_view token);
    void focus(const std::shared_ptr<ConnectedDevice>& client, std::optional<UUID> session);
    void setPresence(bool active, const std::shared_ptr<ConnectedDevice>& client);
    void attachTerminal(const std::shared_ptr<ConnectedDevice>& client, const UUID& id);
    void detachTerminal(const std::shared_ptr<ConnectedDevice>& client, const UUID& id);
    // Blocking work on a thread of its own, counted as the executor's outside work until it ends.
    void runOffActor(std::move_only_function<void()> work) const;
    void listFiles(const std::shared_ptr<ConnectedDevice>& client, ClientMessage::ListFiles request) const;
    void userViewed(const UUID& session);
    void startSession(const WorkspaceSession& session);
    void replaceList(WorkspaceList changed);
    // Saves the list, unless it was never read: it would replace workspaces.json with less.
    void saveList() const;
    // Runs an operation of the network supervisor on its actor.
    Task<void> awaitNet(Task<void> operation);
    static Task<void> restorePorts(Executor& executor, std::shared_ptr<PortService> ports);
    void launchFailed(SessionHost& host, std::string message);
    SessionDefaults launchDefaults() const;
    void handleHook(const HookEnvelope& envelope, std::optional<UUID> requestID, const Workspace& workspace,
                    const WorkspaceSession& session, SessionHost& host);
    void takeStatusLine(const JSONValue& report, const WorkspaceSession& session, SessionHost& host);
    void requestClosed(const UUID& request, SessionHost& host);
    static Task<void> watchTranscript(std::weak_ptr<Node> node, UUID session,
                                      std::shared_ptr<SessionHost> host, CancelToken cancel);
    static Task<void> readTranscript(std::weak_ptr<Node> node, UUID session,
                                     std::shared_ptr<SessionHost> host, std::string path);
    static Task<void> switchMode(std::weak_ptr<Node> node, UUID session, std::shared_ptr<PTYProcess> process,
                                 PermissionMode wanted);
    static Task<void> typeTrustKeys(std::weak_ptr<Node> node, UUID session,
                                    std::shared_ptr<PTYProcess> process, std::vector<std::string> keys);
    static Task<void> clearNotice(std::weak_ptr<Node> node, UUID session, std::uint64_t generation);

    static Task<void> answerNetCommand(std::shared_ptr<NetSupervisor> net,
                                       std::shared_ptr<ConnectedDevice> client, NetCommand command);

    // The parts report to the node through its weak pointer, so they are made once the node is shared.
    void makeParts();
    // To every authenticated device: the control check as it stands.
    void publishControl(const WireControlCheck& check);
    // What the setup check found goes to every device; a ready claude starts the sessions that wait.
    void setupChecked();
    // The claude the user chose in the settings, where the setup check looks first.
    std::optional<std::string> settingsClaudePath() const { return settings.claudePath; }
    void setupTerminalEnded(const UUID& id);
    static Task<void> setupExited(std::weak_ptr<Node> node, UUID id);
    AgentWatches::Session agentSession(const UUID& session) const;

    // Recipients, read one client at a time under its own lock, before anything is sent.
    std::vector<std::shared_ptr<ConnectedDevice>> authenticatedClients() const;
    std::vector<std::shared_ptr<ConnectedDevice>> focusedOn(const UUID& session) const;
    // Brings the session's chat segments up to date; the change since the last update, if any.
    std::optional<ChatDelta> updateChat(SessionHost& host);
    std::optional<std::string> folderOf(const UUID& session) const;
    WireSession wireSession(const WorkspaceSession& session) const;

    IdentityStore identityStore;
    // Where the sessions' transcripts are read.
    Executor& transcripts;
    const std::function<Clock::time_point()> now;

    // The actor's state: touched only on `executor`.
    std::uint16_t port = 0;
    WorkspaceList list;
    // False when workspaces.json could not be read: the list is then never saved over it.
    bool listLoaded = true;
    std::map<UUID, std::shared_ptr<SessionHost>> sessions;
    // The git branch of each workspace's folder.
    std::map<UUID, std::string> branches;
    std::map<UUID, std::shared_ptr<ConnectedDevice>> clients;
    NodeSettings settings;
    std::optional<WireNodeSettings> sentSettings;
    std::optional<WireState> sentState;
    std::optional<CancelToken> ticker;
    // The parts, each on the executor and set for the node's whole life by `create`.
    std::shared_ptr<SetupCheck> setupCheck;
    std::shared_ptr<ControlCheck> controlCheck;
    std::shared_ptr<Shells> shells;
    std::shared_ptr<AgentWatches> agentWatches;
    std::shared_ptr<UsageProbe> usageProbe;
};

} // namespace vantle
