/*
 * Carries out one network command at a time for the user of the supervisor and turns its outcome
 * into a reply. An invite carries data back, so it is answered on its own; the other kinds go
 * through an Attempt that holds either success or a failure text. Joining does not hear from the
 * helper directly: it launches one, and waitFor keeps looking at the join record, which the
 * helper's events change, until joinCheck decides. The busy flag keeps a join and a start of the
 * control server from overlapping, and leaving takes the records away first so that the ends of
 * those helpers count for nothing.
 */
#include "Platform/NodeLog.h"
#include "Platform/OffThread.h"
#include "Platform/Sleep.h"
#include "Platform/Try.h"
#include "Platform/UTF8Path.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/NetSupervisor.h"

#include <filesystem>

namespace vantle {

namespace {

constexpr std::string_view invitePrefix = "vantle1.";

} // namespace

Task<NetSupervisor::Result> NetSupervisor::perform(NetCommand command) {
    // An exception derived from std::exception that leaves a step below, such as one from building
    // a path, becomes a Failure with its text instead of escaping the coroutine.
    try {
        if (std::holds_alternative<NetCommand::Invite>(command.kind)) {
            std::expected<WireNetInvite, Failure> invite = co_await createInvite();
            co_return Reply::invite(VANTLE_CO_TRY(std::move(invite)));
        }
        Attempt attempt = co_await carryOut(std::move(command));
        VANTLE_CO_TRY(std::move(attempt));
        co_return Reply::done();
    } catch (const std::exception& error) {
        co_return std::unexpected(Failure{error.what()});
    }
}

// Each command is one operation; those that only refuse or change files finish without waiting.
Task<NetSupervisor::Attempt> NetSupervisor::carryOut(NetCommand command) {
    // An empty Attempt means success, just as in joinCheck. Leaving and disabling web access
    // report no result, so they leave it as it is.
    Attempt attempt;
    if (auto* join = std::get_if<NetCommand::Join>(&command.kind)) {
        attempt = co_await joinNetwork(std::move(join->invite));
    } else if (auto* start = std::get_if<NetCommand::StartControl>(&command.kind)) {
        attempt = co_await startControl(std::move(start->url), start->scope);
    } else if (auto* enable = std::get_if<NetCommand::EnableWeb>(&command.kind)) {
        attempt = enableWeb(enable->cert);
    } else if (auto* request = std::get_if<NetCommand::Login>(&command.kind)) {
        attempt = co_await login(std::move(*request));
    } else if (std::holds_alternative<NetCommand::Leave>(command.kind)) {
        co_await leave();
    } else if (std::holds_alternative<NetCommand::StopControl>(command.kind)) {
        attempt = co_await stopControl();
    } else if (std::holds_alternative<NetCommand::DisableWeb>(command.kind)) {
        disableWeb();
    } else if (std::holds_alternative<NetCommand::Logout>(command.kind)) {
        attempt = co_await logout();
    }
    co_return attempt;
}

// Skips leading line breaks and returns the first line with text, or an empty view. For
// "\n\nabc\nd" the break is found at 0 twice and dropped, then at 3, which gives "abc"; with no
// break at all the whole rest is the line. The view points into the caller's text, which must
// outlive it.
std::string_view NetSupervisor::firstLine(std::string_view output) {
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        if (end > 0)
            return output.substr(0, end);
        output.remove_prefix(1);
    }
    return {};
}

Task<NetSupervisor::Attempt> NetSupervisor::joinNetwork(std::string invite) {
    // Trimmed before the prefix is tested, so a code pasted with spaces or a line break around it
    // is still accepted.
    const std::string code(Unicode::trimWhitespaceAndLineBreaks(invite));
    if (!code.starts_with(invitePrefix))
        co_return std::unexpected(Failure{"Vantle Code 초대 코드가 아니에요 (vantle1.로 시작해요)"});
    if (busy)
        co_return std::unexpected(Failure{busyText});
    if (join || isMember())
        co_return std::unexpected(
            Failure{"이미 기기 네트워크에 들어가 있어요. 다른 기기 네트워크로 옮기려면 먼저 나가 주세요."});
    // Nothing suspends between the test of busy and this line, so no other command on the same
    // executor can get in between. The guard lives in the coroutine frame and so covers the whole
    // wait for the helper.
    Raised guard(busy);
    Attempt joined = co_await joinWithInvite(code);
    co_return joined;
}

// Launches a first join and waits for it. It tests neither busy nor membership, because
// startControl also calls it while holding busy itself; the caller must have settled both.
Task<NetSupervisor::Attempt> NetSupervisor::joinWithInvite(std::string code) {
    joinMessage.reset();
    // On a control PC this message belongs to its own control server, so a join must not wipe it.
    if (!settings)
        serveMessage.reset();
    machines.clear();
    // Set before the launch, because launchJoin leaves a failed phase alone on success and sets
    // the phase to off when the helper does not start. Set afterwards, this would hide that.
    phase = WireNet::Phase::starting;
    launchJoin(std::move(code));
    publish();
    // A helper that is slow to get in keeps trying after the wait; it becomes ready on its own.
    Attempt ready = co_await waitFor(&NetSupervisor::joinCheck, joinWait,
                                     "기기 네트워크에 들어가는 데 너무 오래 걸려요. 계속 시도하는 중이에요.");
    co_return ready;
}

// Gives nullopt while undecided, success once the helper is ready, and a failure when the record
// is gone. The record goes when the helper ends or was never started, and joinMessage then holds
// the reason.
std::optional<NetSupervisor::Attempt> NetSupervisor::joinCheck() const {
    if (!join)
        return std::unexpected(Failure{joinMessage.value_or("기기 네트워크에 들어가지 못했어요")});
    if (join->ready)
        return Attempt{};
    return std::nullopt;
}

std::optional<NetSupervisor::Attempt> NetSupervisor::serveCheck() const {
    if (!serve)
        return std::unexpected(Failure{serveFailure.value_or("제어 서버가 끝났어요")});
    if (serve->ready)
        return Attempt{};
    return std::nullopt;
}

// Repeats the check every checkInterval until it decides or the limit has passed. The check is a
// plain look at the state, so it must not suspend.
Task<NetSupervisor::Attempt> NetSupervisor::waitFor(std::optional<Attempt> (NetSupervisor::*check)() const,
                                                    Executor::Duration limit, std::string late) {
    const Executor::TimePoint deadline = executor.now() + limit;
    for (;;) {
        // Read before the check, so the state gets one last look after the deadline and an answer
        // wins over the timeout. With a limit of 1 s and an interval of 300 ms, the looks fall at
        // about 0, 300, 600, 900 and 1200 ms; a helper ready at 1100 ms still counts.
        const bool overdue = executor.now() >= deadline;
        if (std::optional<Attempt> decided = (this->*check)())
            co_return *decided;
        if (overdue)
            co_return std::unexpected(Failure{std::move(late)});
        co_await sleep(executor, checkInterval);
    }
}

Task<void> NetSupervisor::leave() {
    // A pending rejoin has to go first: the network folder stays until the helpers have stopped,
    // so relaunchLater would still take this machine for a member and start a new helper during
    // that wait.
    for (std::optional<CancelToken>* pending : {&joinRetry, &poller}) {
        if (*pending)
            std::exchange(*pending, std::nullopt)->cancel();
    }
    std::vector<std::shared_ptr<NetChild>> children;
    // Taking the record out before the child is stopped means heard() no longer matches its
    // events, so its exit is not reported as a failure or followed by a retry.
    if (join)
        children.push_back(std::exchange(join, std::nullopt)->child);
    netHub.setWindow(std::nullopt);
    // A control PC gives up its server along with its membership. Without the settings file it is
    // no longer set up as one.
    if (settings) {
        if (serveRetry)
            std::exchange(serveRetry, std::nullopt)->cancel();
        if (serve)
            children.push_back(std::exchange(serve, std::nullopt)->child);
        settings.reset();
        served.reset();
        previousURL.reset();
        std::error_code ignored;
        std::filesystem::remove(settingsFile(), ignored);
    }
    // The join helper works in the network folder, so the folder is deleted only after this wait.
    co_await stopChildren(std::move(children));
    std::error_code ignored;
    std::filesystem::remove_all(netDirectory(), ignored);
    phase = WireNet::Phase::off;
    joinMessage.reset();
    serveMessage.reset();
    name.reset();
    machines.clear();
    pendingAccount.reset();
    forgetAccount();
    publish();
    NodeLog::info("기기 네트워크에서 나왔어요");
}

// Needs a control server that is set up and ready, and asks the helper for a fresh invite in a run
// of its own. startControl uses it too, to bring the control PC into its own network.
Task<std::expected<WireNetInvite, Failure>> NetSupervisor::createInvite() {
    if (!settings)
        co_return std::unexpected(Failure{"이 기기는 제어 PC가 아니에요. 초대 코드는 제어 PC에서 만들어요."});
    if (!serve || !serve->ready)
        co_return std::unexpected(Failure{"제어 서버가 아직 준비되지 않았어요. 잠시 뒤에 다시 해 주세요."});
    const std::optional<std::string> helper = locateHelper();
    if (!helper)
        co_return std::unexpected(Failure{helperNotFound});
    // Captures copies of all it needs, because it runs on another thread and must not read the
    // supervisor's members there.
    auto run = [helper = *helper, directory = utf8Text(controlDirectory()), environment = environment] {
        return NetChild::runOnce(helper, {"control", "invite", "--dir", directory, "--json"}, environment);
    };
    const std::optional<NetChild::OneShot> ran = co_await offThread(executor, run);
    if (!ran)
        co_return std::unexpected(Failure{helperNotStarted});
    // A view into ran->output, which stays alive in this coroutine until the return. The invite is
    // expected as the first line that is not empty.
    const std::string_view line = firstLine(ran->output);
    // The invite counts whatever the exit status; without one, the helper may say why.
    if (auto invite = WireCoding::read<WireNetInvite>(line))
        co_return std::move(*invite);
    if (std::optional<HelperLine> said = HelperLine::parse(line); said && said->message)
        co_return std::unexpected(Failure{*said->message});
    co_return std::unexpected(
        Failure{"초대 코드를 받지 못했어요 (코드 " + std::to_string(ran->status) + ")"});
}

} // namespace vantle
