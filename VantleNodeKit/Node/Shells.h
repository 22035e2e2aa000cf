#pragma once

#include "Platform/Executor.h"
#include "Platform/TerminalSize.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/Node/Hosting/TerminalHost.h"
#include "VantleNodeKit/Node/ShellCommand.h"
#include "Wire/WireShell.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

// Plain terminals on the machine: the user's shells, in a workspace's folder or in the home folder, and
// the one setup terminal in which Claude Code is installed, logged in or logged out. Lives on the node's
// executor; the node decides who may open what. Each change of what devices see goes to `changed`, and
// the end of the setup terminal's process to `setupEnded`, both on the executor.
class Shells : public std::enable_shared_from_this<Shells> {
public:
    using Environment = std::map<std::string, std::string>;
    struct Reports {
        std::function<void()> changed;
        std::function<void(const UUID& setupTerminal)> setupEnded;
    };

    // `environment` is the node's: the shells get it without the node's secrets.
    static std::shared_ptr<Shells> create(Executor& executor, Environment environment, TerminalSize size,
                                          Reports reports);

    Shells(const Shells&) = delete;
    Shells& operator=(const Shells&) = delete;

    // Starts the user's shell in `directory`, as one of the workspace's or, with none, of the machine.
    void open(std::optional<UUID> workspace, const std::string& directory);
    void close(const UUID& id);
    // Leaves the state as it is: the caller publishes.
    void closeWorkspace(const UUID& workspace);
    // When shells are switched off; the setup terminal stays.
    void closeAll();
    // Those of a workspace, or the machine shells for none; absent when there are none.
    std::optional<std::vector<WireShell>> wire(std::optional<UUID> workspace) const;

    // Replaces the setup terminal with one that runs `launch` in the home folder.
    void openSetup(const ShellCommand::Launch& launch);
    // The setup terminal while one is open, its process ended or not.
    std::optional<UUID> setupTerminal() const;
    // Closes the setup terminal whose process has ended.
    void closeSetup();

    // A shell's or the setup terminal's host; none for another id.
    std::shared_ptr<TerminalHost> find(const UUID& id) const;
    // Forgets the device in every terminal's output.
    void detach(const UUID& client);
    // At the node's stop: ends every process; the terminals stay as they are.
    void terminateAll();

    static constexpr std::chrono::seconds grace{2};

private:
    Shells(Executor& executor, Environment environment, TerminalSize size, Reports reports);

    void exited(const UUID& id, const std::shared_ptr<PTYProcess>& process);

    Executor& executor;
    const Environment environment;
    const TerminalSize size;
    const Reports reports;
    // The open shells in opening order, and the setup terminal while one is open.
    std::vector<std::shared_ptr<TerminalHost>> shells;
    std::shared_ptr<TerminalHost> setup;
};

} // namespace vantle
