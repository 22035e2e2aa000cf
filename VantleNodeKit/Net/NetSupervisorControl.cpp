/*
 * Makes this machine the control PC and takes that role away again. Having settings is what marks
 * a control PC, so they are saved and set before launchServe, which does nothing without them.
 * Starting then waits until serveSaid marks the server ready, makes an invite and joins the
 * machine to its own network with it. A start that does not get that far is undone by serveFailed,
 * while stopControl drops the server and the settings but leaves the membership alone.
 */
#include "Platform/FileContents.h"
#include "Platform/NodeLog.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/ControlAddress.h"
#include "VantleNodeKit/Net/NetSupervisor.h"

#include <filesystem>

namespace vantle {

namespace {

constexpr const char* exampleAddress = "http://192.168.0.10:8443";

} // namespace

Task<NetSupervisor::Attempt> NetSupervisor::startControl(std::optional<std::string> requested,
                                                         WireNet::Scope requestedScope) {
    if (busy)
        co_return std::unexpected(Failure{busyText});
    if (account)
        co_return std::unexpected(Failure{"Vantle Code 계정으로 로그인한 기기는 제어 PC로 켤 수 없어요. "
                                          "직접 운영하려면 먼저 로그아웃해 주세요."});
    // A given address is always one on the local network; a blank one is no address.
    std::optional<std::string> url;
    if (requested) {
        if (std::string trimmed(Unicode::trimWhitespaceAndLineBreaks(*requested)); !trimmed.empty())
            url = std::move(trimmed);
    }
    // An address overrides the requested scope: asking for internet scope with an address still
    // gives a local control PC.
    const WireNet::Scope scope = url ? WireNet::Scope::local : requestedScope;

    // Asking for what already holds succeeds without touching the server; asking for another
    // address or scope is refused. The address is compared with the stored one, which serveSaid
    // may have replaced with the one the server reported. Settings without a scope count as local.
    if (settings) {
        if (url) {
            if (*url == settings->controlURL)
                co_return Attempt{};
            co_return std::unexpected(Failure{"이미 제어 PC예요 (" + settings->controlURL +
                                              "). 주소를 바꾸려면 먼저 제어 PC를 꺼 주세요."});
        }
        const WireNet::Scope current = settings->scope.value_or(WireNet::Scope::local);
        if (current == scope)
            co_return Attempt{};
        co_return std::unexpected(Failure{
            std::string("이미 ") +
            (current == WireNet::Scope::internet ? "밖에서도 찾아오는" : "같은 네트워크의") +
            " 제어 PC예요. 바꾸려면 먼저 기기 네트워크에서 나가 주세요 (다른 기기는 다시 초대해야 해요)."});
    }

    // The address of the network this PC already belongs to, as its join helper wrote it.
    std::optional<std::string> joined;
    // Membership is read from the folder and not from the join record, so it also counts while the
    // join helper is down.
    if (auto bytes = FileContents::read(netDirectory() / "control.json")) {
        if (auto member = WireCoding::read<Settings>(*bytes))
            joined = member->controlURL;
    }
    std::string address;
    if (scope == WireNet::Scope::internet) {
        if (joined)
            co_return std::unexpected(
                Failure{"이미 기기 네트워크에 들어가 있어요. 밖에서도 찾아오는 제어 PC로 "
                        "켜려면 먼저 나가 주세요."});
        address = "public";
    } else {
        address = url ? *url : joined ? *joined : "auto";
        if (address != "auto" && !ControlAddress::listen(address))
            co_return std::unexpected(
                Failure{"제어 PC 주소가 이상해요: " + address + " (예: " + exampleAddress + ")"});
        if (joined && address != *joined)
            co_return std::unexpected(Failure{"다른 제어 PC(" + *joined +
                                              ")의 기기 네트워크에 들어가 있어요. 이 기기를 제어 PC로 켜려면 "
                                              "먼저 나가 주세요."});
    }

    // Held until the coroutine ends, so it also covers making the invite and joining, neither of
    // which tests busy.
    Raised guard(busy);
    if (phase == WireNet::Phase::off)
        phase = WireNet::Phase::starting;
    joinMessage.reset();
    const Settings chosen{.controlURL = address, .scope = scope};
    // Written before the server is launched, and settings is set only once the write has worked,
    // so a failed write does not make this machine a control PC.
    if (auto saved = save(chosen); !saved)
        co_return std::unexpected(
            Failure{"제어 PC 설정(net.json)을 쓰지 못했어요: " + saved.error().systemWords()});
    settings = chosen;
    serveMessage.reset();
    // serveCheck reports this text when the server record is gone, so one left from an earlier
    // start must not be there.
    serveFailure.reset();
    served.reset();
    previousURL.reset();
    serveBackoff = firstBackoff;
    // While this is set, serveExited only records why the server ended and schedules no relaunch.
    // It is cleared right after the wait, so a later end is retried.
    serveAttempt = true;
    launchServe();
    publish();
    Attempt ready =
        co_await waitFor(&NetSupervisor::serveCheck, serveWait,
                         "제어 서버가 " + std::to_string(serveWait.count()) + "초 안에 준비되지 않았어요");
    serveAttempt = false;
    // Reached both when the server has ended and when it is merely late. In the second case its
    // record is still there, and serveFailed stops it.
    if (!ready) {
        Attempt failed = co_await serveFailed(ready.error().message);
        co_return failed;
    }
    NodeLog::info("이 기기를 제어 PC로 켰어요: " + address +
                  (scope == WireNet::Scope::internet ? " (밖에서도 찾아오게)" : ""));

    // The control PC is a member of its own network too, unless it already was one.
    if (joined || join)
        co_return Attempt{};
    // From here on the control server is up and stays up. If the invite or the join fails, the
    // failure is returned but the settings are kept.
    std::expected<WireNetInvite, Failure> invite = co_await createInvite();
    if (!invite) {
        phase = WireNet::Phase::off;
        joinMessage = invite.error().message;
        publish();
        co_return std::unexpected(invite.error());
    }
    Attempt member = co_await joinWithInvite(invite->code);
    co_return member;
}

// A control server that never got ready is given up: net.json goes, and the PC is what it was.
Task<NetSupervisor::Attempt> NetSupervisor::serveFailed(std::string text) {
    std::vector<std::shared_ptr<NetChild>> children;
    if (serve)
        children.push_back(std::exchange(serve, std::nullopt)->child);
    // Cleared before the wait below, so nothing treats this machine as a control PC while the old
    // server is still stopping.
    settings.reset();
    std::error_code ignored;
    std::filesystem::remove(settingsFile(), ignored);
    const std::string message = "제어 서버를 켜지 못했어요: " + text;
    serveMessage = message;
    // A machine that was already in the network keeps its phase, because only the server has
    // failed.
    if (!join && !isMember())
        phase = WireNet::Phase::off;
    publish();
    co_await stopChildren(std::move(children));
    co_return std::unexpected(Failure{message});
}

Task<NetSupervisor::Attempt> NetSupervisor::stopControl() {
    if (!settings)
        co_return std::unexpected(Failure{"이 기기는 제어 PC가 아니에요"});
    // A relaunch left waiting could come due after a new startControl and launch a server from
    // those newer settings.
    if (serveRetry)
        std::exchange(serveRetry, std::nullopt)->cancel();
    std::vector<std::shared_ptr<NetChild>> children;
    if (serve)
        children.push_back(std::exchange(serve, std::nullopt)->child);
    settings.reset();
    served.reset();
    previousURL.reset();
    serveMessage.reset();
    std::error_code ignored;
    std::filesystem::remove(settingsFile(), ignored);
    // Published before the wait, so the control PC shows as off at once, even if the server takes
    // time to stop.
    publish();
    co_await stopChildren(std::move(children));
    NodeLog::info("제어 서버를 껐어요. 기기 네트워크에는 그대로 들어가 있어요.");
    co_return Attempt{};
}

} // namespace vantle
