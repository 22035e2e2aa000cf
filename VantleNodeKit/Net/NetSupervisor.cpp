/*
 * Brings the helpers up from the files in the data folder, takes them down again, and assembles
 * the state that devices see. Starting loads the two records, launches what they and the
 * membership file call for, and publishes; stopping cancels the timers, takes both helpers out of
 * their fields and waits for their ends. The published state is built whole from the fields each
 * time, so code here changes fields first and then calls publish.
 */
#include "VantleNodeKit/Net/NetSupervisor.h"

#include "Platform/FileContents.h"
#include "Platform/OffThread.h"
#include "Platform/Spawn.h"

#include <filesystem>

namespace vantle {

namespace {

// A file that cannot be read and one that does not decode look the same to the caller: no record.
template <class T>
std::optional<T> readRecord(const std::filesystem::path& file) {
    auto bytes = FileContents::read(file);
    if (!bytes)
        return std::nullopt;
    auto record = WireCoding::read<T>(*bytes);
    return record ? std::optional<T>(std::move(*record)) : std::nullopt;
}

// symlink_status does not follow links, so a link whose target is gone still counts as an entry.
// The error code keeps a failed lookup from throwing.
bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

std::shared_ptr<NetSupervisor> NetSupervisor::create(Executor& executor, Executor& hubQueue,
                                                     Configuration configuration) {
    // The constructor is private, which rules out make_shared. The object must be owned by a
    // shared_ptr because start hands out weak_from_this.
    return std::shared_ptr<NetSupervisor>(new NetSupervisor(executor, hubQueue, std::move(configuration)));
}

NetSupervisor::NetSupervisor(Executor& executor, Executor& hubQueue, Configuration configuration)
    : executor(executor), netHub(hubQueue), dataDirectory(std::move(configuration.dataDirectory)),
      hostname(std::move(configuration.hostname)), environment(std::move(configuration.environment)),
      locateHelper(std::move(configuration.locateHelper)),
      allowsIncomingPorts(std::move(configuration.allowsIncomingPorts)),
      nodeAddress(std::move(configuration.nodeAddress)) {}

bool NetSupervisor::isMember() const {
    return entryExists(netDirectory() / "control.json");
}

Task<void> NetSupervisor::start(std::uint16_t port) {
    nodePort = port;
    loadSettings();
    loadAccount();
    // An account without membership is left over, so its file goes before the first publish and
    // devices are not shown it.
    if (account && !isMember())
        forgetAccount();
    if (settings)
        launchServe();
    if (isMember())
        launchJoin(std::nullopt);
    publish();
    // Counted before it is spawned, so that a stop arriving early still waits for it.
    taskStarted();
    spawn(executor, loadWebKey(&executor, weak_from_this()));
    co_return;
}

Task<void> NetSupervisor::stop() {
    stopped = true;
    // Pending restarts are cancelled before the helpers are taken, so that a timer does not bring
    // one back during the stop.
    for (std::optional<CancelToken>* retry : {&joinRetry, &serveRetry, &poller}) {
        if (*retry)
            std::exchange(*retry, std::nullopt)->cancel();
    }
    // Emptying both fields here makes joinHelper and controlServer answer none while the processes
    // are still ending.
    std::vector<std::shared_ptr<NetChild>> children;
    for (std::optional<Running>* running : {&join, &serve}) {
        if (*running)
            children.push_back(std::exchange(*running, std::nullopt)->child);
    }
    netHub.setWindow(std::nullopt);
    co_await stopChildren(std::move(children));
    // Tasks may still be running after the helpers were stopped; this suspends until their count
    // is 0, and not at all if it already is.
    co_await TasksEnded{this};
}

Task<void> NetSupervisor::stopChildren(std::vector<std::shared_ptr<NetChild>> children) {
    if (children.empty())
        co_return;
    // The lambda holds its own copy of the list because it runs off the executor. The stops run in
    // sequence, so two helpers that each use the full 5 seconds take about 10.
    auto stopEach = [children] {
        for (const auto& child : children)
            child->stop(stopGrace);
    };
    co_await offThread(executor, stopEach);
}

void NetSupervisor::loadSettings() {
    settings = readRecord<Settings>(settingsFile());
    if (settings && settings->controlURL.empty())
        settings.reset();
}

void NetSupervisor::loadAccount() {
    account = readRecord<AccountRecord>(accountFile());
    // A record with a malformed email or network name is dropped from memory only; the file stays.
    if (account &&
        !(WireNet::Account::isEmail(account->email) && WireNet::Account::isNetworkName(account->network)))
        account.reset();
}

void NetSupervisor::forgetAccount() {
    std::error_code ignored;
    std::filesystem::remove(accountFile(), ignored);
    account.reset();
}

void NetSupervisor::publish() {
    netHub.publish(built());
}

WireNet NetSupervisor::built() const {
    WireNet net;
    net.phase = phase;
    // One message is shown at a time, and the join helper's wins over the control server's.
    net.message = joinMessage ? joinMessage : serveMessage;
    if (phase != WireNet::Phase::off)
        net.name = name;
    if (settings && settings->controlURL != "auto" && settings->controlURL != "public") {
        net.control = WireNet::Control{
            .url = settings->controlURL,
            .running = serve && serve->ready,
            .scope = settings->scope.value_or(WireNet::Scope::local),
            .localURL = served ? served->localURL : std::nullopt,
            .mapped = served ? served->mapped : std::nullopt,
            .loopback = served ? served->loopback : std::nullopt,
            .previousURL = previousURL,
        };
    }
    net.machines = machines;
    // Whether web use is on is the certificate file itself, looked at afresh each time.
    const bool certified = entryExists(relayCertificate());
    // A key without a certificate still publishes the web part, with enabled false; status and
    // message are then held back, so values from an earlier certificate do not show.
    if (webKey || certified) {
        net.web = WireNet::Web{.key = webKey, .enabled = certified};
        if (certified) {
            net.web->status = webStatus;
            net.web->message = webMessage;
        }
    }
    if (account)
        net.account = WireNet::Account{account->email};
    return net;
}

} // namespace vantle
