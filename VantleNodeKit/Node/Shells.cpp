/*
 * Keeps the list of open shell terminals and one separate setup terminal, starting, ending and
 * looking up their processes. Process exits arrive on another thread and are posted to the
 * executor, where the lists are changed. A shell leaves the list when it is closed or its process
 * ends, whereas an ended setup terminal stays until it is closed or replaced. Callbacks hold the
 * object weakly, so a late exit does nothing once it is gone.
 */
#include "VantleNodeKit/Node/Shells.h"

#include "Platform/HomeFolder.h"
#include "Platform/NodeLog.h"

#include <algorithm>

namespace vantle {

std::shared_ptr<Shells> Shells::create(Executor& executor, Environment environment, TerminalSize size,
                                       Reports reports) {
    return std::shared_ptr<Shells>(new Shells(executor, std::move(environment), size, std::move(reports)));
}

Shells::Shells(Executor& executor, Environment environment, TerminalSize size, Reports reports)
    : executor(executor), environment(std::move(environment)), size(size), reports(std::move(reports)) {}

void Shells::open(std::optional<UUID> workspace, const std::string& directory) {
    const ShellCommand::Launch shell = ShellCommand::shell(environment);
    auto host = std::make_shared<TerminalHost>(UUID::random(), shell.title, workspace, size.cols, size.rows);
    // The exit comes from the process's own thread; a shell closed meanwhile is gone and stays gone.
    host->pty->onExit = [owner = weak_from_this(), process = std::weak_ptr(host->pty), id = host->id](int) {
        // Only the executor is used on this thread. The pointers are locked again inside the
        // posted task, because the object or process may be gone by the time it runs.
        if (const auto alive = owner.lock())
            alive->executor.post([owner, process, id] {
                const auto current = owner.lock();
                const auto ended = process.lock();
                if (current && ended)
                    current->exited(id, ended);
            });
    };
    shells.push_back(host);
    host->pty->start(shell.executable, shell.arguments, ShellCommand::environment(environment), directory);
    reports.changed();
}

void Shells::close(const UUID& id) {
    const auto found = std::ranges::find(shells, id, &TerminalHost::id);
    if (found == shells.end())
        return;
    // Holds the host past the erase, which may drop the last other reference before terminate() is
    // called. With the entry gone, the later exit finds nothing and reports no second change.
    const std::shared_ptr<TerminalHost> host = *found;
    shells.erase(found);
    host->pty->terminate(grace);
    reports.changed();
}

void Shells::closeWorkspace(const UUID& workspace) {
    const auto inWorkspace = [&](const std::shared_ptr<TerminalHost>& host) {
        return host->workspaceID == workspace;
    };
    // Processes are told to end before the erase, while the list still holds their hosts.
    for (const auto& host : shells) {
        if (inWorkspace(host))
            host->pty->terminate(grace);
    }
    std::erase_if(shells, inWorkspace);
}

void Shells::closeAll() {
    // With no shells open, nothing changes for devices, so no report is sent.
    if (shells.empty())
        return;
    for (const auto& host : shells)
        host->pty->terminate(grace);
    shells.clear();
    reports.changed();
}

void Shells::exited(const UUID& id, const std::shared_ptr<PTYProcess>& process) {
    // Both the id and the process must match; an exit for a shell already closed falls through
    // without a report.
    const auto found = std::ranges::find_if(
        shells, [&](const auto& host) { return host->id == id && host->pty == process; });
    if (found == shells.end())
        return;
    shells.erase(found);
    reports.changed();
}

std::optional<std::vector<WireShell>> Shells::wire(std::optional<UUID> workspace) const {
    std::vector<WireShell> matching;
    for (const auto& host : shells) {
        // An absent workspace equals only another absent one, so asking with none gives just the
        // shells opened without a workspace.
        if (host->workspaceID == workspace)
            matching.push_back({host->id, host->title});
    }
    if (matching.empty())
        return std::nullopt;
    return matching;
}

void Shells::openSetup(const ShellCommand::Launch& launch) {
    // The old process is told to end before its host is replaced, since afterwards nothing here
    // refers to it.
    if (setup)
        setup->pty->terminate(grace);
    setup = std::make_shared<TerminalHost>(UUID::random(), launch.title, std::nullopt, size.cols, size.rows);
    // An ended setup terminal stays open, so that the device can read what went wrong; the node decides
    // when it goes.
    setup->pty->onExit = [owner = weak_from_this(), id = setup->id](int) {
        if (const auto alive = owner.lock())
            alive->executor.post([owner, id] {
                if (const auto current = owner.lock())
                    current->reports.setupEnded(id);
            });
    };
    NodeLog::info("설치·로그인 터미널을 열었어요: " + launch.title);
    setup->pty->start(launch.executable, launch.arguments, ShellCommand::environment(environment),
                      HomeFolder::path());
    reports.changed();
}

std::optional<UUID> Shells::setupTerminal() const {
    if (!setup)
        return std::nullopt;
    return setup->id;
}

void Shells::closeSetup() {
    // Drops the host without ending its process, so the process should have ended before this
    // call.
    setup.reset();
    reports.changed();
}

std::shared_ptr<TerminalHost> Shells::find(const UUID& id) const {
    if (const auto shell = std::ranges::find(shells, id, &TerminalHost::id); shell != shells.end())
        return *shell;
    // The setup terminal is not in the shells list, so it needs its own comparison.
    if (setup && setup->id == id)
        return setup;
    return nullptr;
}

void Shells::detach(const UUID& client) {
    for (const auto& host : shells)
        host->fanout->detach(client);
    if (setup)
        setup->fanout->detach(client);
}

void Shells::terminateAll() {
    // Nothing is erased here; a shell's entry goes when its posted exit is handled.
    for (const auto& host : shells)
        host->pty->terminate(grace);
    if (setup)
        setup->pty->terminate(grace);
}

} // namespace vantle
