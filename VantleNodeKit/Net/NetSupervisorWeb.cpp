#include "Platform/AtomicFile.h"
#include "Platform/Folder.h"
#include "Platform/NodeLog.h"
#include "Platform/OffThread.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "Platform/UTF8Path.h"
#include "VantleNodeKit/Net/NetSupervisor.h"
#include "VantleNodeKit/Net/RelayCertificate.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace vantle {

namespace {

// How often a join-helper restart for web use looks whether the running operation has ended.
constexpr std::chrono::milliseconds idleCheck{50};

// The public key in the helper's line {"public": key}; none for anything else or an empty key.
std::optional<std::string> publicKey(std::string_view line) {
    const nlohmann::json said = nlohmann::json::parse(line, nullptr, false);
    if (!said.is_object())
        return std::nullopt;
    const auto key = said.find("public");
    if (key == said.end() || !key->is_string() || key->get_ref<const std::string&>().empty())
        return std::nullopt;
    return key->get<std::string>();
}

} // namespace

// The key pair is the helper's; the node only learns the public half, once per run.
Task<void> NetSupervisor::loadWebKey(Executor* executor, std::weak_ptr<NetSupervisor> supervisor) {
    std::optional<std::string> helper;
    std::vector<std::string> arguments;
    NetChild::Environment childEnvironment;
    if (auto owner = supervisor.lock(); owner && !owner->webKey) {
        helper = owner->locateHelper();
        arguments = {"relay", "key", "--file", utf8Text(owner->relayKey()), "--json"};
        childEnvironment = owner->environment;
    }
    if (helper) {
        auto run = [helper = *helper, arguments, childEnvironment] {
            return NetChild::runOnce(helper, arguments, childEnvironment);
        };
        const std::optional<NetChild::OneShot> ran = co_await offThread(*executor, run);
        if (auto owner = supervisor.lock())
            owner->learnWebKey(ran);
    }
    if (auto owner = supervisor.lock())
        owner->taskEnded();
}

void NetSupervisor::learnWebKey(const std::optional<NetChild::OneShot>& ran) {
    std::optional<std::string> key;
    if (ran && ran->status == 0)
        key = publicKey(firstLine(ran->output));
    if (!key) {
        NodeLog::error("홈페이지에서 쓰기용 키를 만들지 못했어요 (vantle-net relay key)");
        return;
    }
    webKey = std::move(key);
    publish();
}

NetSupervisor::Attempt NetSupervisor::enableWeb(const std::string& certificate) {
    if (Attempt checked = checkCertificate(certificate); !checked)
        return checked;
    if (Attempt stored = storeCertificate(certificate); !stored)
        return stored;
    restartJoinForWeb();
    NodeLog::info("홈페이지에서 쓰기를 켰어요");
    return {};
}

void NetSupervisor::disableWeb() {
    removeCertificate();
    restartJoinForWeb();
    NodeLog::info("홈페이지에서 쓰기를 껐어요");
}

// The certificate's signature is the relay's to check; the node only makes sure it was issued for
// this PC's key.
NetSupervisor::Attempt NetSupervisor::checkCertificate(const std::string& certificate) const {
    const std::optional<RelayCertificate::Payload> payload = RelayCertificate::payload(certificate);
    if (!payload)
        return std::unexpected(Failure{"홈페이지에서 쓰기 인증서를 읽지 못했어요"});
    if (payload->typ != "node")
        return std::unexpected(Failure{"이 PC용 인증서가 아니에요"});
    if (!webKey || payload->key != *webKey)
        return std::unexpected(Failure{"인증서의 키가 이 PC 키와 달라요. 다시 로그인해 주세요."});
    return {};
}

// A certificate that could not be written is reported: saying web use is on while the helper runs
// without it would leave the user waiting for a connection that never comes.
NetSupervisor::Attempt NetSupervisor::storeCertificate(const std::string& certificate) {
    (void)Folder::create(dataDirectory, FileAccess::ownerOnly);
    if (auto written = AtomicFile::replace(relayCertificate(), certificate, FileAccess::ownerOnly); !written)
        return std::unexpected(
            Failure{"홈페이지에서 쓰기 인증서(relay.cert)를 쓰지 못했어요: " + written.error().systemWords()});
    if (isMember()) {
        webStatus = WireNet::Web::Status::connecting;
        webMessage.reset();
    } else {
        webStatus.reset();
        webMessage = "기기 네트워크에 들어가면 연결돼요";
    }
    return {};
}

void NetSupervisor::removeCertificate() {
    std::error_code ignored;
    std::filesystem::remove(relayCertificate(), ignored);
    webStatus.reset();
    webMessage.reset();
}

// The join helper reads the certificate at its start, so a change takes a restart: at once when it is
// ready, once it is when it is still starting, and not at all when none runs (its next start reads it).
void NetSupervisor::restartJoinForWeb() {
    publish();
    if (!join)
        return;
    if (!join->ready) {
        webRestartPending = true;
        return;
    }
    if (!isMember())
        return;
    std::shared_ptr<NetChild> old = std::exchange(join, std::nullopt)->child;
    netHub.setWindow(std::nullopt);
    if (poller)
        std::exchange(poller, std::nullopt)->cancel();
    taskStarted();
    spawn(executor, rejoinAfterStopping(&executor, weak_from_this(), std::move(old)));
}

Task<void> NetSupervisor::rejoinAfterStopping(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                              std::shared_ptr<NetChild> old) {
    auto stopOld = [old] { old->stop(stopGrace); };
    co_await offThread(*executor, stopOld);
    if (auto owner = supervisor.lock()) {
        if (!owner->join && owner->isMember()) {
            owner->launchJoin(std::nullopt);
            owner->publish();
        }
        owner->taskEnded();
    }
}

// Waits for the running operation, which may itself be restarting the helper, before restarting.
Task<void> NetSupervisor::restartForWebWhenIdle(Executor* executor, std::weak_ptr<NetSupervisor> supervisor) {
    for (;;) {
        {
            auto owner = supervisor.lock();
            if (!owner)
                co_return;
            if (owner->stopped) {
                owner->taskEnded();
                co_return;
            }
            if (!owner->busy) {
                owner->restartJoinForWeb();
                owner->taskEnded();
                co_return;
            }
        }
        co_await sleep(*executor, idleCheck);
    }
}

} // namespace vantle
