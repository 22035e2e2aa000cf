#pragma once

#include "Platform/CancelToken.h"
#include "Platform/Executor.h"
#include "Platform/Failure.h"
#include "Platform/SystemError.h"
#include "Platform/Task.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Net/HelperLine.h"
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/NetChild.h"
#include "VantleNodeKit/Net/NetHub.h"
#include "Wire/NetCommand.h"
#include "Wire/WireNet.h"
#include "Wire/WireNetInvite.h"

#include <coroutine>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantle {

struct WindowStatus;

// The one owner of this PC's part in the device network: the files that say whether it is a member
// and whether it runs the network's control server, the two long-running mesh helpers (the join
// helper and the control server) with their restarts, and the state learnt from them, published to
// devices through its hub. An actor: its state is touched only on its executor, and blocking work
// (stopping helpers) runs on threads of its own. The files alone decide what runs at start.
class NetSupervisor : public std::enable_shared_from_this<NetSupervisor> {
public:
    // net.json: present when this PC runs the control server.
    struct Settings {
        // The control server's address for other machines; "auto" and "public" until it reports one.
        std::string controlURL{};
        std::optional<std::string> listen{};
        std::optional<std::string> stun{};
        std::optional<WireNet::Scope> scope{};

        friend bool operator==(const Settings&, const Settings&) = default;
        VANTLE_WIRE_FIELDS(Settings, controlURL, listen, stun, scope)
    };

    // account.json: the hosted-service account this PC joined its network with.
    struct AccountRecord {
        std::string email{};
        std::string network{};

        friend bool operator==(const AccountRecord&, const AccountRecord&) = default;
        VANTLE_WIRE_FIELDS(AccountRecord, email, network)
    };

    // What a network operation that succeeded gives back: that it is done, or the invite it made.
    struct Reply {
        struct Done {
            friend bool operator==(const Done&, const Done&) = default;
        };
        std::variant<Done, WireNetInvite> kind;

        static Reply done() { return Reply{Done{}}; }
        static Reply invite(WireNetInvite invite) { return Reply{std::move(invite)}; }
        friend bool operator==(const Reply&, const Reply&) = default;
    };

    using Result = std::expected<Reply, Failure>;

    struct Configuration {
        // The node's data folder, which holds net.json and the helpers' folders.
        std::filesystem::path dataDirectory;
        // This PC's host name in the network (MeshName::hostname of the node's name and id).
        std::string hostname;
        // The node's environment, the base of every helper's.
        std::map<std::string, std::string> environment;
        // Where the helper is, asked again before every start.
        std::function<std::optional<std::string>()> locateHelper;
        // Whether other machines may tunnel to this PC's ports, asked at every join-helper start.
        std::function<bool()> allowsIncomingPorts;
        // Where the join helper reaches the node on this machine, beside the port `start` is given.
        std::string nodeAddress = "127.0.0.1";
    };

    // Restart delays after a helper's unexpected end: doubled each time up to the most, and back to
    // the first once the helper reports ready.
    static constexpr std::chrono::seconds firstBackoff{2};
    static constexpr std::chrono::seconds mostBackoff{30};
    // How long a helper is given to end when the supervisor stops.
    static constexpr std::chrono::seconds stopGrace{5};
    // The window's status is asked this long after the last answer; a peer's name at most this often.
    static constexpr std::chrono::seconds pollInterval{3};
    static constexpr std::chrono::seconds peerNameInterval{60};
    // How long joining waits for the join helper, and starting the control server for it, to be ready;
    // how long an account operation waits for a starting join helper's window; and how often each looks.
    static constexpr std::chrono::seconds joinWait{90};
    static constexpr std::chrono::seconds serveWait{60};
    static constexpr std::chrono::seconds windowWait{15};
    static constexpr std::chrono::milliseconds checkInterval{100};
    // The limit of each wait for the control server when telling it this PC logs out.
    static constexpr double logoutTimeoutSeconds = 10;

    // Reads nothing and starts nothing. `hubQueue` delivers published states to devices; both
    // executors must outlive the supervisor's stop.
    static std::shared_ptr<NetSupervisor> create(Executor& executor, Executor& hubQueue,
                                                 Configuration configuration);

    NetSupervisor(const NetSupervisor&) = delete;
    NetSupervisor& operator=(const NetSupervisor&) = delete;

    // Readable from any thread.
    Executor& executor;
    // This run's secret shared with the join helper.
    const MeshMark& mark() const { return meshMark; }
    // The published state, its subscribers and the helper's window.
    NetHub& hub() { return netHub; }

    // Any thread, without entering the actor.
    void subscribe(const UUID& client, std::shared_ptr<const ServerMessageSink> device) {
        netHub.subscribe(client, std::move(device));
    }
    void unsubscribe(const UUID& client) { netHub.unsubscribe(client); }
    WireNet current() const { return netHub.current(); }
    // On the executor: the join helper and the control server while they run (started, and their end
    // not read yet); none for one that does not run.
    std::shared_ptr<const NetChild> joinHelper() const { return join ? join->child : nullptr; }
    std::shared_ptr<const NetChild> controlServer() const { return serve ? serve->child : nullptr; }

    // On the executor, once: loads net.json and account.json, starts the helpers they call for, and
    // publishes.
    Task<void> start(std::uint16_t nodePort);
    // On the executor, once: stops both helpers (each given stopGrace) and returns when their ends
    // have been read, so the executor may go afterwards. Changes no file and publishes nothing.
    Task<void> stop();

    // On the executor: carries out a device's or the command line's network command, one of which
    // may wait for a helper while others run. Never throws: every error is a Failure.
    Task<Result> perform(NetCommand command);

    // The listen address handed to the control server.
    static std::string listen(const Settings& settings);

private:
    // One running helper.
    struct Running {
        std::shared_ptr<NetChild> child;
        // The invite the join helper was started with: only a first join has one.
        std::optional<std::string> invite{};
        bool ready = false;
        std::optional<std::string> lastError{};
    };
    // What the control server said in its ready line.
    struct Served {
        std::optional<std::string> localURL{};
        std::optional<bool> mapped{};
        std::optional<bool> loopback{};
    };

    // The outcome of an operation without a value of its own.
    using Attempt = std::expected<void, Failure>;
    // Holds a flag raised (`busy`, `loggingOut`) for its own life: lowered however an operation ends.
    class Raised {
    public:
        explicit Raised(bool& flag) : flag(flag) { flag = true; }
        ~Raised() { flag = false; }
        Raised(const Raised&) = delete;
        Raised& operator=(const Raised&) = delete;

    private:
        bool& flag;
    };

    static constexpr const char* busyText =
        "기기 네트워크 작업이 이미 진행 중이에요. 잠시 뒤에 다시 해 주세요.";
    static constexpr const char* helperNotFound = "네트워크 도우미(vantle-net)를 찾지 못했어요. 노드와 같은 "
                                                  "폴더에 두거나 VANTLE_NET_PATH를 설정해 주세요.";
    static constexpr const char* helperNotStarted = "vantle-net을 실행하지 못했어요";

    NetSupervisor(Executor& executor, Executor& hubQueue, Configuration configuration);

    Task<Attempt> carryOut(NetCommand command);
    // The first line of a one-shot helper's output that is not empty.
    static std::string_view firstLine(std::string_view output);

    // Joining, leaving and invites.
    Task<Attempt> joinNetwork(std::string invite);
    Task<Attempt> joinWithInvite(std::string code);
    Task<void> leave();
    Task<std::expected<WireNetInvite, Failure>> createInvite();
    // Whether the join helper, or the control server, is ready (a value) or gone (a failure); none
    // while it is still starting.
    std::optional<Attempt> joinCheck() const;
    std::optional<Attempt> serveCheck() const;
    // Looks at `check` every checkInterval until it decides or `limit` has passed.
    Task<Attempt> waitFor(std::optional<Attempt> (NetSupervisor::*check)() const, Executor::Duration limit,
                          std::string late);
    // Stops the children one after another on a thread of their own, each given stopGrace.
    Task<void> stopChildren(std::vector<std::shared_ptr<NetChild>> children);

    // The control PC.
    Task<Attempt> startControl(std::optional<std::string> url, WireNet::Scope scope);
    Task<Attempt> stopControl();
    Task<Attempt> serveFailed(std::string text);

    // Use from the web page through the relay.
    static Task<void> loadWebKey(Executor* executor, std::weak_ptr<NetSupervisor> supervisor);
    void learnWebKey(const std::optional<NetChild::OneShot>& ran);
    Attempt enableWeb(const std::string& certificate);
    void disableWeb();
    Attempt checkCertificate(const std::string& certificate) const;
    Attempt storeCertificate(const std::string& certificate);
    void removeCertificate();
    void restartJoinForWeb();
    static Task<void> rejoinAfterStopping(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                          std::shared_ptr<NetChild> old);
    static Task<void> restartForWebWhenIdle(Executor* executor, std::weak_ptr<NetSupervisor> supervisor);

    // The hosted-service account.
    Task<Attempt> login(NetCommand::Login request);
    Task<Attempt> joinForAccount(std::string code, AccountRecord record);
    Task<Attempt> logout();
    Task<void> logoutFromControl(std::string message);
    Task<std::optional<std::string>> networkUser();
    void storeAccount(const AccountRecord& record);

    std::filesystem::path netDirectory() const { return dataDirectory / "net"; }
    std::filesystem::path controlDirectory() const { return dataDirectory / "control"; }
    std::filesystem::path settingsFile() const { return dataDirectory / "net.json"; }
    std::filesystem::path accountFile() const { return dataDirectory / "account.json"; }
    std::filesystem::path relayCertificate() const { return dataDirectory / "relay.cert"; }
    std::filesystem::path relayKey() const { return dataDirectory / "relay.key"; }
    bool isMember() const;

    void loadSettings();
    void loadAccount();
    void forgetAccount();
    // Writes net.json on the retry schedule; the pauses block the actor.
    std::expected<void, SystemError> save(const Settings& settings);

    void launchJoin(std::optional<std::string> invite);
    void launchServe();
    std::shared_ptr<NetChild> launch(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment,
                                     const std::string& label);

    // Tasks that outlive their start (helper watchers, the key lookup, restarts for web use) count
    // themselves here, so that stop can wait for them.
    void taskStarted() { ++tasks; }
    void taskEnded();

    // Reads a started helper's lines and exit until its end, each on the actor.
    static Task<void> watch(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                            std::shared_ptr<NetChild> child);
    void heard(const NetChild& child, const NetChild::Event& event);
    void joinSaid(const HelperLine& line);
    void serveSaid(const HelperLine& line);
    void joinExited(std::int32_t status);
    void serveExited(std::int32_t status);
    // A restart of one helper after `delay`, unless the token is cancelled first.
    static Task<void> relaunchLater(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                    Executor::Duration delay, CancelToken token, bool join);
    static std::chrono::seconds nextBackoff(std::chrono::seconds backoff);

    // Asks the window for the machines every pollInterval while the join helper is ready.
    void startPolling();
    static Task<void> pollEvery(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                CancelToken token);
    // One asking, which holds the supervisor only before and after the window answers.
    static Task<void> poll(Executor* executor, std::weak_ptr<NetSupervisor> supervisor);
    // Publishes the machines the window listed and asks the desktop peers among them for their names.
    void listMachines(const WindowStatus& status, const NetHub::Window& window);
    void refreshPeerNames(std::vector<std::string> ids, NetHub::Window window);
    static Task<void> askPeerNames(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                   std::vector<std::string> ids, NetHub::Window window, std::string secret);
    void learnPeerNames(const std::map<std::string, std::string>& names);
    std::map<std::string, std::string>& cachedPeerNames();
    std::filesystem::path peersFile() const { return dataDirectory / "peers.json"; }

    void publish();
    WireNet built() const;

    // Resumes stop once every counted task has ended.
    struct TasksEnded {
        NetSupervisor* supervisor;
        bool await_ready() const noexcept { return supervisor->tasks == 0; }
        void await_suspend(std::coroutine_handle<> stopping) { supervisor->stopWaiter = stopping; }
        void await_resume() const noexcept {}
    };

    const MeshMark meshMark;
    NetHub netHub;
    const std::filesystem::path dataDirectory;
    const std::string hostname;
    const std::map<std::string, std::string> environment;
    const std::function<std::optional<std::string>()> locateHelper;
    const std::function<bool()> allowsIncomingPorts;
    const std::string nodeAddress;

    // The actor's state: touched only on `executor`.
    std::uint16_t nodePort = 0;
    bool stopped = false;
    // The operation guard: set while joining, starting the control server, logging in or out.
    bool busy = false;
    std::optional<Settings> settings;
    std::optional<Running> join;
    std::optional<Running> serve;
    std::chrono::seconds joinBackoff = firstBackoff;
    std::chrono::seconds serveBackoff = firstBackoff;
    std::optional<CancelToken> joinRetry;
    std::optional<CancelToken> serveRetry;
    std::optional<CancelToken> poller;
    // Set while startControl waits for its own control server, which then is not restarted.
    bool serveAttempt = false;
    std::optional<std::string> serveFailure;
    std::optional<Served> served;
    std::optional<std::string> previousURL;
    WireNet::Phase phase = WireNet::Phase::off;
    std::optional<std::string> joinMessage;
    std::optional<std::string> serveMessage;
    std::optional<std::string> name;
    std::vector<WireNet::Machine> machines;
    // Names that other nodes gave themselves, by machine id (peers.json), read at first use.
    std::optional<std::map<std::string, std::string>> peerNames;
    std::map<std::string, Executor::TimePoint> peerNamesCheckedAt;
    std::optional<std::string> webKey;
    std::optional<WireNet::Web::Status> webStatus;
    std::optional<std::string> webMessage;
    // A join helper that was still starting when the certificate changed is restarted once ready.
    bool webRestartPending = false;
    std::optional<AccountRecord> account;
    // The account to remember once the join helper started for it is ready.
    std::optional<AccountRecord> pendingAccount;
    // Set while logging out, when the join helper's end is expected.
    bool loggingOut = false;
    std::size_t tasks = 0;
    std::coroutine_handle<> stopWaiter;
};

} // namespace vantle
