#pragma once

#include "Platform/Executor.h"
#include "Platform/Task.h"
#include "VantleNodeKit/Net/NetChild.h"
#include "Wire/WireControlCheck.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// The control check: the mesh helper examines whether this PC could serve the device network as its
// control PC, one check at a time. Lives on the node's executor; every change of the check, and every
// request while one runs, goes to `changed`, which the node tells every authenticated device.
class ControlCheck : public std::enable_shared_from_this<ControlCheck> {
public:
    using Changed = std::function<void(const WireControlCheck&)>;

    static std::shared_ptr<ControlCheck> create(Executor& executor, std::optional<std::string> helperPath,
                                                NetChild::Environment environment, Changed changed);

    ControlCheck(const ControlCheck&) = delete;
    ControlCheck& operator=(const ControlCheck&) = delete;

    // On the executor. With `keep`, the helper keeps its test open a while for a confirmation from
    // outside; `controlling` says this PC is the control PC, whose server holds the ports the check
    // would test, and refuses the check.
    void start(bool keep, bool controlling);
    // The check as devices see it.
    const WireControlCheck& current() const { return check; }
    // At the node's stop: ends a running helper from a thread of its own; its end is still handled.
    void stop();

    static constexpr std::string_view keepTime = "2m";
    static constexpr std::chrono::seconds stopGrace{1};

private:
    ControlCheck(Executor& executor, std::optional<std::string> helperPath, NetChild::Environment environment,
                 Changed changed);

    static Task<void> follow(Executor& executor, std::weak_ptr<ControlCheck> owner,
                             std::shared_ptr<NetChild> child, bool keep);
    void refuse(std::string reason);
    void reported(std::optional<WireControlReport> report, bool keep);
    void ended(std::int32_t status);

    Executor& executor;
    const std::optional<std::string> helperPath;
    const NetChild::Environment environment;
    const Changed changed;
    // The helper while it runs.
    std::shared_ptr<NetChild> process;
    WireControlCheck check;
};

} // namespace vantle
