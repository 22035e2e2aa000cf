/*
 * Builds the command lines and environments of the join and control helpers and starts them. Both
 * launches return at once when the supervisor has stopped or a record is already there, so a
 * repeated call starts no second helper. A started child is put in its record before its watch
 * loop is spawned, since heard ignores a child that no record holds. A failed start is not
 * returned to the caller but left in the messages and the phase, where joinCheck and serveCheck
 * find it.
 */
#include "Platform/AtomicFile.h"
#include "Platform/Folder.h"
#include "Platform/NodeLog.h"
#include "Platform/Spawn.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Net/ControlAddress.h"
#include "VantleNodeKit/Net/NetSupervisor.h"

#include <filesystem>

namespace vantle {

namespace {

constexpr const char* inviteKey = "VANTLE_INVITE";

// Looks at the link itself and does not follow it, so a link whose target is missing still counts.
// If the path cannot be examined, the answer is false.
bool linkOrFileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void append(std::vector<std::string>& arguments, std::initializer_list<std::string> more) {
    arguments.insert(arguments.end(), more);
}

} // namespace

// An explicit listen address wins over the one derived from the control URL; when the URL yields
// none, port 8443 is used.
std::string NetSupervisor::listen(const Settings& settings) {
    if (settings.listen)
        return *settings.listen;
    return ControlAddress::listen(settings.controlURL).value_or(":8443");
}

std::expected<void, SystemError> NetSupervisor::save(const Settings& next) {
    // The data folder may not exist yet on a first start, and the file can only be written once it
    // does.
    VANTLE_TRY(Folder::create(dataDirectory));
    return AtomicFile::replace(settingsFile(), WireCoding::write(next));
}

void NetSupervisor::launchJoin(std::optional<std::string> invite) {
    if (stopped || join)
        return;
    std::vector<std::string> arguments{"join",
                                       "--dir",
                                       utf8Text(netDirectory()),
                                       "--name",
                                       hostname,
                                       "--node",
                                       nodeAddress + ":" + std::to_string(nodePort)};
    // The control PC's own join helper reaches its control server on this machine.
    if (settings) {
        if (auto url = ControlAddress::selfURL(listen(*settings)))
            append(arguments, {"--control-url", *url});
    }
    if (!allowsIncomingPorts())
        append(arguments, {"--tunnel-port", "0"});
    // The certificate is of use only with its key, so a single one of them is left out.
    if (linkOrFileExists(relayCertificate()) && linkOrFileExists(relayKey()))
        append(arguments,
               {"--relay-cert-file", utf8Text(relayCertificate()), "--relay-key-file", utf8Text(relayKey())});
    append(arguments, {"--json", "--parent-stdin"});

    // A copy, so the mark's secret and the invite reach only this child and not the shared
    // environment that the control server also gets.
    std::map<std::string, std::string> joinEnvironment = environment;
    joinEnvironment[MeshMark::environmentKey] = meshMark.secret();
    // The invite travels in the environment and not among the arguments. A rejoin erases the key,
    // so a value already in the shared environment cannot pass for an invite.
    if (invite)
        joinEnvironment[inviteKey] = *invite;
    else
        joinEnvironment.erase(inviteKey);

    if (auto child = launch(arguments, joinEnvironment, "join")) {
        // The stored invite later tells joinExited that this was a first join. It is moved out
        // only on this path, so the failure path below can still test it.
        join = Running{.child = child, .invite = std::move(invite)};
        // A restart after a failure keeps showing the failure until the helper is ready.
        if (phase != WireNet::Phase::failed)
            phase = WireNet::Phase::starting;
        taskStarted();
        spawn(executor, watch(&executor, weak_from_this(), child));
        return;
    }
    // launch has already set the more exact text when the helper was not found; on a rejoin the
    // message of the failure before it also stays.
    if (!joinMessage)
        joinMessage = helperNotStarted;
    // A first join takes its folder with it, since the folder is what makes the machine a member.
    // A failed rejoin keeps both the folder and the membership.
    if (invite) {
        std::error_code ignored;
        std::filesystem::remove_all(netDirectory(), ignored);
        phase = WireNet::Phase::off;
    } else {
        phase = WireNet::Phase::failed;
    }
}

void NetSupervisor::launchServe() {
    if (stopped || serve || !settings)
        return;
    const std::string url =
        settings->scope == WireNet::Scope::internet ? std::string("public") : settings->controlURL;
    std::vector<std::string> arguments{"control", "serve", "--dir",    utf8Text(controlDirectory()),
                                       "--url",   url,     "--listen", listen(*settings)};
    if (settings->stun)
        append(arguments, {"--stun", *settings->stun});
    append(arguments, {"--json", "--parent-stdin"});

    if (auto child = launch(arguments, environment, "control")) {
        serve = Running{.child = child};
        taskStarted();
        spawn(executor, watch(&executor, weak_from_this(), child));
        return;
    }
    // With no record set, a waiting startControl fails at its first look, and serveCheck gives it
    // this text.
    serveFailure = helperNotStarted;
    if (!serveMessage)
        serveMessage = "제어 서버를 켜지 못했어요: " + *serveFailure;
}

// Returns null on failure after logging it. The label also picks where a missing helper is noted:
// "join" goes to joinMessage, anything else to serveFailure.
std::shared_ptr<NetChild> NetSupervisor::launch(const std::vector<std::string>& arguments,
                                                const std::map<std::string, std::string>& childEnvironment,
                                                const std::string& label) {
    const std::optional<std::string> helper = locateHelper();
    if (!helper) {
        (label == "join" ? joinMessage : serveFailure) = helperNotFound;
        NodeLog::error(helperNotFound);
        return nullptr;
    }
    auto child = NetChild::launch(*helper, arguments, childEnvironment, label);
    if (!child) {
        NodeLog::error("vantle-net " + label + "을 실행하지 못했어요: " + child.error().message());
        return nullptr;
    }
    return *child;
}

} // namespace vantle
