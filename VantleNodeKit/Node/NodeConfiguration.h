#pragma once

#include "Core/SessionDefaults.h"
#include "Platform/CommandRunner.h"
#include "Platform/Executor.h"
#include "Platform/SystemCommandRunner.h"
#include "Platform/TerminalSize.h"
#include "VantleNodeKit/Node/ShellCommand.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// What a node is made with (`Node::Configuration`): where it finds its programs, what it hands to them,
// and on which executors its slower work runs. Fixed for the node's life.
struct NodeConfiguration {
    // A claude executable that wins over every other way of finding it.
    std::optional<std::string> claudePath;
    // The node's own environment, handed to children and lookups.
    std::map<std::string, std::string> environment;
    SessionDefaults sessionDefaults;
    TerminalSize terminalSize{120, 40};
    // The folders devices may list and read.
    std::vector<std::string> fileRoots;
    // A fixed location of the mesh helper, which wins over every other way of finding it.
    std::optional<std::string> netHelperPath;
    // Where the device network runs: the network supervisor's actor, and the queues that deliver
    // the network's state and the port list to devices. Left unset, each is the node's own
    // executor, so that devices hear the network in the node's own order; whoever sets them keeps
    // them alive until the node has stopped.
    Executor* networkExecutor = nullptr;
    Executor* networkQueue = nullptr;
    Executor* portsQueue = nullptr;
    // Where the sessions' transcripts are read, the node's own executor when unset: the first read
    // of a long transcript would otherwise hold up every device and hook.
    Executor* transcriptExecutor = nullptr;
    // What the setup terminal's install runs in the user's shell: Claude Code's published installer.
    std::string installCommand{ShellCommand::installer()};
    // Runs claude's short commands (the setup check, the usage probe).
    std::shared_ptr<CommandRunner> commandRunner = std::make_shared<SystemCommandRunner>();
    // Where programs on this machine reach the node (claude's hooks and status line, the mesh
    // helper, the command line): the address it listens on when that is one specific address,
    // else the loopback one.
    std::string localAddress = "127.0.0.1";

    static std::string localAddressFor(std::string_view listenHost) {
        return listenHost == "0.0.0.0" ? "127.0.0.1" : std::string(listenHost);
    }
};

} // namespace vantle
