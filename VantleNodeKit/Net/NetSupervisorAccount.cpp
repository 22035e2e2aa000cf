/*
 * Signs this PC in to and out of a hosted account by changing which network it belongs to. Login
 * takes one of three paths: a PC in no network joins with the code, one already in the account's
 * network only remembers the account, and one elsewhere logs out, leaves and then joins. Both
 * operations refuse while another is busy or while this PC has control server settings. They hold
 * the busy flag across their waits, because the actor can run other work at each co_await.
 */
#include "Platform/FileContents.h"
#include "Platform/NodeLog.h"
#include "Platform/OffThread.h"
#include "Platform/SecretFile.h"
#include "Platform/Sleep.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/NetSupervisor.h"
#include "VantleNodeKit/Net/WindowStatus.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

namespace vantle {

namespace {

void loggedIn(const std::string& network) {
    NodeLog::info("Vantle Code 계정으로 로그인했어요 (기기 네트워크 " + network + ")");
}

} // namespace

Task<NetSupervisor::Attempt> NetSupervisor::login(NetCommand::Login request) {
    const std::string code(Unicode::trimWhitespaceAndLineBreaks(request.invite));
    if (!code.starts_with("vantle1."))
        co_return std::unexpected(Failure{"Vantle Code 초대 코드가 아니에요 (vantle1.로 시작해요)"});
    if (!WireNet::Account::isEmail(request.email) || !WireNet::Account::isNetworkName(request.network))
        co_return std::unexpected(Failure{"Vantle Code 계정 정보가 이상해요. 다시 로그인해 주세요."});
    if (busy)
        co_return std::unexpected(Failure{busyText});
    if (settings)
        co_return std::unexpected(
            Failure{"이 기기는 직접 운영하는 제어 PC라 Vantle Code 계정으로 로그인할 수 "
                    "없어요. 계정으로 쓰려면 먼저 기기 네트워크에서 나가 주세요."});
    // Checked before anything changes, so a certificate that is refused leaves the current
    // membership as it was.
    if (request.cert) {
        if (Attempt checked = checkCertificate(*request.cert); !checked)
            co_return checked;
    }
    // Nothing is awaited between the busy check and this line, so no other operation on the actor
    // can slip in. The guard lowers the flag on every return below.
    Raised guard(busy);
    const AccountRecord record{request.email, request.network};

    if (!join && !isMember()) {
        // Stored ahead of the join, since a helper that is already running has to be restarted
        // when the certificate changes.
        if (request.cert) {
            if (Attempt stored = storeCertificate(*request.cert); !stored)
                co_return stored;
        }
        Attempt joined = co_await joinForAccount(code, record);
        if (joined)
            loggedIn(request.network);
        co_return joined;
    }

    // No answer counts as another network: an empty user falls through to the move below.
    const std::optional<std::string> user = co_await networkUser();
    if (user && WireNet::Account::user(*user, request.network)) {
        // Already in the account's network: remember the account, and restart only for a new
        // certificate.
        storeAccount(record);
        // A missing file also compares unequal and so gets written. A request without a
        // certificate leaves the present one alone here, unlike the move below, which removes it.
        if (request.cert && FileContents::read(relayCertificate()) != *request.cert) {
            if (Attempt stored = storeCertificate(*request.cert); !stored)
                co_return stored;
            restartJoinForWeb();
        } else {
            publish();
        }
        NodeLog::info("Vantle Code 계정을 기억했어요. 이미 그 계정의 기기 네트워크(" + request.network +
                      ")에 있어요.");
        co_return Attempt{};
    }

    NodeLog::info("다른 기기 네트워크에 있어요. 로그아웃하고 Vantle Code 계정의 기기 네트워크(" +
                  request.network + ")로 옮겨요.");
    {
        // The control server is reached through the join helper's window, so it is told before
        // leaving. The block ends before the new join, so that loggingOut is down again when the
        // next helper starts.
        Raised leaving(loggingOut);
        co_await logoutFromControl(
            "지금 기기 네트워크에서 로그아웃하고 Vantle Code 계정의 기기 네트워크로 옮기는 중이에요…");
        co_await leave();
    }
    if (request.cert) {
        if (Attempt stored = storeCertificate(*request.cert); !stored)
            co_return stored;
    } else {
        // Certificate presence is what turns web use on, so an old one left here would carry it
        // into the new network.
        removeCertificate();
    }
    Attempt joined = co_await joinForAccount(code, record);
    if (joined)
        loggedIn(request.network);
    co_return joined;
}

// The account is remembered once the helper is ready; a helper that is still trying after the wait
// keeps it pending until then.
Task<NetSupervisor::Attempt> NetSupervisor::joinForAccount(std::string code, AccountRecord record) {
    // Set before the join, because the helper can become ready before the wait returns.
    pendingAccount = std::move(record);
    Attempt joined = co_await joinWithInvite(std::move(code));
    if (!joined && !join)
        pendingAccount.reset();
    co_return joined;
}

Task<NetSupervisor::Attempt> NetSupervisor::logout() {
    if (busy)
        co_return std::unexpected(Failure{busyText});
    if (settings)
        co_return std::unexpected(Failure{
            "이 기기는 직접 운영하는 제어 PC예요. 그만 쓰려면 [기기 네트워크에서 나가기]를 눌러 주세요."});
    Raised guard(busy);
    {
        // logoutFromControl gives back no result, so an unreachable control server does not keep
        // this PC from leaving.
        Raised leaving(loggingOut);
        co_await logoutFromControl("Vantle Code 계정에서 로그아웃하는 중이에요…");
        removeCertificate();
        co_await leave();
    }
    NodeLog::info("Vantle Code 계정에서 로그아웃했어요");
    co_return Attempt{};
}

// Tells the control server, through the helper's window, that this PC leaves; leaving goes on
// whatever it answers.
Task<void> NetSupervisor::logoutFromControl(std::string message) {
    const std::optional<NetHub::Window> window = netHub.window();
    if (!window)
        co_return;
    joinMessage = std::move(message);
    publish();
    // Runs on another thread, so it takes copies of the window and the secret and touches no actor
    // state. An exception from the request becomes an empty status.
    auto post = [window = *window, secret = meshMark.secret()]() -> std::optional<int> {
        try {
            return HTTPClient::send(window.address(), window.port, "POST", "/logout",
                                    {{MeshMark::header, secret}}, "", logoutTimeoutSeconds)
                .status;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const std::optional<int> status = co_await offThread(executor, post);
    // An empty status also differs from 200, so a reply of 500 and no reply at all both end up in
    // this log line.
    if (status != 200)
        NodeLog::error("제어 서버에서 이 기기를 로그아웃하지 못했어요 (" +
                       (status ? std::to_string(*status) : std::string("닿지 못함")) + "). 그대로 나가요.");
}

// The hosted-service user the join helper is signed in as, asked through its window; a member whose
// helper is not running is started for that.
Task<std::optional<std::string>> NetSupervisor::networkUser() {
    // A scheduled restart is cancelled first; otherwise it could launch a second join helper after
    // this one.
    if (!netHub.window() && !join && isMember()) {
        if (joinRetry)
            std::exchange(joinRetry, std::nullopt)->cancel();
        launchJoin(std::nullopt);
        publish();
    }
    if (!netHub.window() && join) {
        const Executor::TimePoint deadline = executor.now() + windowWait;
        // Sleeping between looks, every 100 ms for up to 15 seconds, frees the actor to read the
        // helper's lines in the meantime.
        while (!netHub.window() && executor.now() < deadline)
            co_await sleep(executor, checkInterval);
    }
    const std::optional<NetHub::Window> window = netHub.window();
    if (!window)
        co_return std::nullopt;
    auto fetch = [window = *window, secret = meshMark.secret()]() -> std::optional<std::string> {
        auto status = WindowStatus::fetch(window, secret);
        // An empty user name is treated as none, which login then takes for another network.
        if (status && status->user && !status->user->empty())
            return std::move(status->user);
        return std::nullopt;
    };
    std::optional<std::string> user = co_await offThread(executor, fetch);
    co_return user;
}

// The file is written before the field changes, so if the write throws, the account in memory
// stays as it was. Publishing is left to the caller.
void NetSupervisor::storeAccount(const AccountRecord& record) {
    SecretFile::write(WireCoding::write(record), accountFile());
    account = record;
}

} // namespace vantle
