#include "VantleNodeKit/Node/ControlCheck.h"

#include "Platform/Spawn.h"
#include "VantleNodeKit/Net/NetHelper.h"

#include <thread>
#include <utility>
#include <vector>

namespace vantle {

std::shared_ptr<ControlCheck> ControlCheck::create(Executor& executor, std::optional<std::string> helperPath,
                                                   NetChild::Environment environment, Changed changed) {
    return std::shared_ptr<ControlCheck>(
        new ControlCheck(executor, std::move(helperPath), std::move(environment), std::move(changed)));
}

ControlCheck::ControlCheck(Executor& executor, std::optional<std::string> helperPath,
                           NetChild::Environment environment, Changed changed)
    : executor(executor), helperPath(std::move(helperPath)), environment(std::move(environment)),
      changed(std::move(changed)) {}

void ControlCheck::start(bool keep, bool controlling) {
    // One helper at a time: a second request hears how the running one goes.
    if (process)
        return changed(check);
    if (controlling)
        return refuse(std::string(WireControlCheck::whileControlling));
    const auto helper = NetHelper::locate(helperPath, environment);
    if (!helper)
        return refuse(std::string(WireControlCheck::helperNotFound));
    std::vector<std::string> arguments{"check-control", "--json"};
    if (keep)
        arguments.insert(arguments.end(), {"--keep", std::string(keepTime)});
    auto child = NetChild::launch(*helper, arguments, environment, "check-control");
    if (!child)
        return refuse(std::string(WireControlCheck::helperFailedPrefix) + child.error().message());
    process = *child;
    check = check.started();
    changed(check);
    spawn(executor, follow(executor, weak_from_this(), process, keep));
}

void ControlCheck::stop() {
    // Its end is read and handled by the task that follows it.
    if (process)
        std::thread([child = process] { child->stop(stopGrace); }).detach();
}

// The helper's first line is its report; later lines are not read. Counted as the executor's outside
// work until the helper's end has been handled, so that the end never finds the executor gone.
Task<void> ControlCheck::follow(Executor& executor, std::weak_ptr<ControlCheck> owner,
                                std::shared_ptr<NetChild> child, bool keep) {
    auto pending = executor.beginOutsideWork();
    bool reported = false;
    for (;;) {
        std::optional<NetChildEvent> event = co_await child->events().next(executor);
        if (!event)
            break;
        const auto alive = owner.lock();
        if (event->kind == NetChildEvent::Kind::exit) {
            if (alive)
                alive->ended(event->status);
        } else if (!std::exchange(reported, true) && alive) {
            alive->reported(WireControlReport::fromLine(event->bytes), keep);
        }
    }
}

void ControlCheck::refuse(std::string reason) {
    check = check.refused(std::move(reason));
    changed(check);
}

void ControlCheck::reported(std::optional<WireControlReport> report, bool keep) {
    if (auto next = check.reported(std::move(report), keep, process != nullptr)) {
        check = std::move(*next);
        changed(check);
    }
}

void ControlCheck::ended(std::int32_t status) {
    process.reset();
    if (auto next = check.ended(status)) {
        check = std::move(*next);
        changed(check);
    }
}

} // namespace vantle
