/*
 * Turns what the helper processes print, and their ends, into the supervisor's state. A watch loop
 * for each launched child hands its events to heard, which matches them to the join or serve
 * record and passes them on as a line said or as an exit. A ready line opens the way for polling
 * or invites and resets the backoff, while an unexpected exit schedules a relaunch with a growing
 * delay. The coroutines hold the supervisor weakly and lock it only between waits, so a waiting
 * one does not keep it alive.
 */
#include "Platform/NodeLog.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Net/NetSupervisor.h"

#include <algorithm>
#include <filesystem>

namespace vantle {

// Holds the child strongly, so the child lives until its events have run out. The launch counts
// this loop with taskStarted before spawning it, and taskEnded at its end balances that.
Task<void> NetSupervisor::watch(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                std::shared_ptr<NetChild> child) {
    for (;;) {
        std::optional<NetChild::Event> event = co_await child->events().next(*executor);
        if (!event)
            break;
        if (auto owner = supervisor.lock())
            owner->heard(*child, *event);
    }
    if (auto owner = supervisor.lock())
        owner->taskEnded();
}

void NetSupervisor::taskEnded() {
    // Posted instead of resumed here, so the waiting coroutine does not run inside this call,
    // where the last watch loop is still finishing. The exchange empties the handle, so it is
    // resumed once.
    if (--tasks == 0 && stopWaiter)
        executor.post([stopping = std::exchange(stopWaiter, {})] { stopping.resume(); });
}

// Only the helper that a record holds is heard: one that was replaced or stopped says nothing more.
void NetSupervisor::heard(const NetChild& child, const NetChild::Event& event) {
    // Matched by the child's address. Once leave or stopControl has taken a record out, neither
    // test holds and the event has no effect.
    const bool fromJoin = join && join->child.get() == &child;
    const bool fromServe = serve && serve->child.get() == &child;
    if (event.kind == NetChild::Event::Kind::exit) {
        if (fromJoin)
            joinExited(event.status);
        else if (fromServe)
            serveExited(event.status);
        return;
    }
    const std::optional<HelperLine> line = HelperLine::parse(event.bytes);
    if (!line)
        return;
    if (fromJoin)
        joinSaid(*line);
    else if (fromServe)
        serveSaid(*line);
}

void NetSupervisor::joinSaid(const HelperLine& line) {
    // A relay line tells of web access only, whatever else it carries.
    if (line.relay) {
        // A word other than these three clears the status. A message is kept only with a failure,
        // so an old one goes when the relay is connecting or online again.
        webStatus = *line.relay == "connecting" ? std::optional(WireNet::Web::Status::connecting)
                    : *line.relay == "online"   ? std::optional(WireNet::Web::Status::online)
                    : *line.relay == "failed"   ? std::optional(WireNet::Web::Status::failed)
                                                : std::nullopt;
        webMessage = *line.relay == "failed" ? line.message : std::nullopt;
        publish();
        return;
    }
    // An error line changes no state by itself. It is kept as the reason that joinExited shows in
    // place of the bare exit code.
    if (line.event == "error") {
        join->lastError = line.message;
        return;
    }
    if (line.event != "ready")
        return;
    const std::optional<NetHub::Window> window =
        line.local ? NetHub::Window::parse(*line.local) : std::nullopt;
    // A ready line without a usable window does not count as ready, because polling would have
    // nothing to ask. The join stays undecided until the helper ends, says more or the wait runs
    // out.
    if (!window) {
        join->lastError = "vantle-net이 로컬 창구 주소를 알리지 않았어요";
        return;
    }
    join->ready = true;
    joinBackoff = firstBackoff;
    // Must come before startPolling, since poll takes the window from the hub and gives up when
    // there is none.
    netHub.setWindow(window);
    phase = WireNet::Phase::joined;
    joinMessage.reset();
    if (line.hostname)
        name = line.hostname;
    // The account of a login is stored only now that its join has worked; a first join that fails
    // drops it in joinExited.
    if (pendingAccount)
        storeAccount(*std::exchange(pendingAccount, std::nullopt));
    publish();
    NodeLog::info("기기 네트워크에 들어갔어요: " + line.hostname.value_or(hostname) + " (기기 ID " +
                  line.id.value_or("?") + ")");
    startPolling();
    // The exchange clears the request, so one pending restart is acted on once and not again at
    // the next ready line.
    if (std::exchange(webRestartPending, false)) {
        taskStarted();
        spawn(executor, restartForWebWhenIdle(&executor, weak_from_this()));
    }
}

void NetSupervisor::serveSaid(const HelperLine& line) {
    if (line.event == "error") {
        serve->lastError = line.message;
        return;
    }
    if (line.event != "ready")
        return;
    serve->ready = true;
    serveBackoff = firstBackoff;
    serveMessage.reset();
    served = Served{line.localURL && !line.localURL->empty() ? line.localURL : std::nullopt, line.mapped,
                    line.loopback};
    const bool internet = settings && settings->scope == WireNet::Scope::internet;
    if (internet)
        NodeLog::info("제어 서버: " + line.url.value_or("?") + " (이 네트워크 " +
                      line.localURL.value_or("?") + ", 공유기 포트 " +
                      (line.mapped == true ? "열림" : "못 엶") + ", 되돌아가기 " +
                      (line.loopback == true ? "됨" : "안 됨") + ")");
    if (line.url && !line.url->empty() && settings && *line.url != settings->controlURL) {
        const std::string old = settings->controlURL;
        // "auto" and "public" only wait for the first real address; a real one that changes strands
        // the machines invited with it.
        if (internet && old != "auto" && old != "public") {
            previousURL = old;
            NodeLog::info("공인 주소가 바뀌었어요: " + old + " → " + *line.url +
                          ". 다른 기기를 다시 초대해야 해요.");
        }
        // Kept on disk for the next start. A local server that began with "auto" is then launched
        // with the address it found, while launchServe still passes "public" for internet scope.
        settings->controlURL = *line.url;
        if (auto saved = save(*settings); !saved)
            NodeLog::error("제어 PC 설정(net.json)을 쓰지 못했어요: " + saved.error().systemWords());
    }
    publish();
}

void NetSupervisor::joinExited(std::int32_t status) {
    // Emptied first: joinCheck takes the missing record as a failure, and launchJoin refuses to
    // start while one is there.
    const Running record = std::move(*std::exchange(join, std::nullopt));
    netHub.setWindow(std::nullopt);
    if (poller)
        std::exchange(poller, std::nullopt)->cancel();
    // An end that was asked for: stopped, or told to log out.
    if (record.child->isStopping() || stopped || loggingOut)
        return;
    const std::string message =
        record.lastError.value_or("기기 네트워크 도우미가 끝났어요 (코드 " + std::to_string(status) + ")");
    NodeLog::error("기기 네트워크 도우미(join)가 끝났어요: " + message);
    // A first join that never got in leaves nothing behind and is not tried again.
    if (record.invite && !record.ready) {
        std::error_code ignored;
        std::filesystem::remove_all(netDirectory(), ignored);
        pendingAccount.reset();
        phase = WireNet::Phase::off;
        joinMessage = message;
        name.reset();
        machines.clear();
        publish();
        return;
    }
    // Reached by a helper that had been ready, and by a relaunched one even if it never was, since
    // launchJoin(std::nullopt) leaves the record without an invite. The folder stays, so the
    // machine is still a member and can rejoin.
    phase = WireNet::Phase::failed;
    joinMessage = message;
    // The last known machines stay listed, but nothing can tell any longer whether they are
    // reachable.
    for (WireNet::Machine& machine : machines)
        machine.online = false;
    publish();
    // The exchange hands out the current delay and stores the doubled one. If joinBackoff holds 2
    // s, this wait is 2 s and the next 4 s, with mostBackoff as the ceiling.
    const auto delay = std::exchange(joinBackoff, nextBackoff(joinBackoff));
    joinRetry.emplace();
    spawn(executor, relaunchLater(&executor, weak_from_this(), delay, *joinRetry, true));
}

void NetSupervisor::serveExited(std::int32_t status) {
    const Running record = std::move(*std::exchange(serve, std::nullopt));
    if (record.child->isStopping() || stopped)
        return;
    const std::string message =
        record.lastError.value_or("제어 서버가 끝났어요 (코드 " + std::to_string(status) + ")");
    // Set before the return below, because serveCheck reads it for a startControl that is still
    // waiting.
    serveFailure = message;
    NodeLog::error("제어 서버(control serve)가 끝났어요: " + message);
    // startControl, waiting for this very start, reports the failure itself.
    if (serveAttempt || !settings)
        return;
    serveMessage = "제어 서버가 멈췄어요: " + message + ". 다시 켜는 중이에요.";
    publish();
    const auto delay = std::exchange(serveBackoff, nextBackoff(serveBackoff));
    serveRetry.emplace();
    spawn(executor, relaunchLater(&executor, weak_from_this(), delay, *serveRetry, false));
}

Task<void> NetSupervisor::relaunchLater(Executor* executor, std::weak_ptr<NetSupervisor> supervisor,
                                        Executor::Duration delay, CancelToken token, bool join) {
    co_await sleep(*executor, delay, token);
    auto owner = supervisor.lock();
    // Tested after the sleep, because the token may have been cancelled or the supervisor
    // destroyed in the meantime.
    if (token.isCancelled() || !owner)
        co_return;
    if (join) {
        // Only a member is rejoined: leaving removes the helper's folder.
        if (owner->join || !owner->isMember())
            co_return;
        owner->launchJoin(std::nullopt);
    } else {
        owner->launchServe();
    }
    owner->publish();
}

std::chrono::seconds NetSupervisor::nextBackoff(std::chrono::seconds backoff) {
    return std::min(backoff * 2, mostBackoff);
}

} // namespace vantle
