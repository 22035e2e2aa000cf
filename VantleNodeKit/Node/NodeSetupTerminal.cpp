// The setup terminal, in which Claude Code is installed, logged in or logged out for a device.

#include "Platform/HomeFolder.h"
#include "Platform/NodeLog.h"
#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/ShellCommand.h"
#include "Wire/ServerMessage.h"

namespace vantle {

Task<void> Node::runSetup(WireSetupAction action, std::shared_ptr<ScreenClient> client) {
    ShellCommand::Launch launch;
    switch (action) {
    case WireSetupAction::recheck:
        co_await checkSetup();
        co_return;
    case WireSetupAction::install:
        launch = ShellCommand::install(configuration.environment, configuration.installCommand);
        break;
    case WireSetupAction::login:
    case WireSetupAction::loginConsole:
    case WireSetupAction::logout: {
        const std::optional<std::string> executable = claudePath ? claudePath : locateClaude();
        if (!executable) {
            client->send({ServerMessage::Error{std::string(claudeMissingForSetup)}});
            co_return;
        }
        launch.executable = *executable;
        if (action == WireSetupAction::logout) {
            launch.arguments = ClaudeSetup::logoutArguments();
            launch.title = "Claude Code 로그아웃";
        } else {
            launch.arguments = ClaudeSetup::loginArguments(action == WireSetupAction::loginConsole);
            launch.title = "Claude Code 로그인";
        }
        break;
    }
    }

    if (setupHost)
        setupHost->pty->terminate(shellGrace);
    const auto [cols, rows] = configuration.terminalSize;
    setupHost = std::make_shared<TerminalHost>(UUID::random(), launch.title, std::nullopt, cols, rows);
    setupHost->pty->onExit = [node = weak_from_this(), id = setupHost->id](int) {
        if (const auto alive = node.lock())
            spawn(alive->executor, setupExited(node, id));
    };
    NodeLog::info("설치·로그인 터미널을 열었어요: " + launch.title);
    setupHost->pty->start(launch.executable, launch.arguments,
                          ShellCommand::environment(configuration.environment), HomeFolder::path());
    publishState();
}

// A setup terminal that ended stays open until the check finds Claude Code ready, so that the device can
// read what went wrong; the next setup action replaces it.
Task<void> Node::setupExited(std::weak_ptr<Node> weak, UUID id) {
    const auto node = weak.lock();
    if (!node || !node->setupHost || node->setupHost->id != id)
        co_return;
    co_await node->checkSetup();
    if (node->setup != ClaudeSetup::ready || !node->setupHost || node->setupHost->id != id)
        co_return;
    node->setupHost.reset();
    node->publishState();
}

} // namespace vantle
