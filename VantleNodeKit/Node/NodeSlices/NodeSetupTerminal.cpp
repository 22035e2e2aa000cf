// The setup terminal's command for a device's setup action, and the check that follows its end.

#include "Platform/Spawn.h"
#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/ShellCommand.h"
#include "Wire/ServerMessage.h"

namespace vantle {

namespace {

constexpr std::string_view claudeMissingForSetup = "claude를 찾지 못했어요. 먼저 설치해 주세요.";

} // namespace

Task<void> Node::runSetup(WireSetupAction action, std::shared_ptr<ConnectedDevice> client) {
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
        const std::optional<std::string> executable = setupCheck->executable();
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
    shells->openSetup(launch);
}

void Node::setupTerminalEnded(const UUID& id) {
    spawn(executor, setupExited(weak_from_this(), id));
}

// A setup terminal that ended stays open until the check finds Claude Code ready, so that the device can
// read what went wrong; the next setup action replaces it.
Task<void> Node::setupExited(std::weak_ptr<Node> weak, UUID id) {
    // The node is held only to ask for the check, never across the wait.
    std::optional<Task<void>> checking;
    if (const auto node = weak.lock(); node && node->shells->setupTerminal() == id)
        checking.emplace(node->checkSetup());
    if (!checking)
        co_return;
    co_await std::move(*checking);
    const auto node = weak.lock();
    if (!node || node->setupCheck->state() != ClaudeSetup::ready || node->shells->setupTerminal() != id)
        co_return;
    node->shells->closeSetup();
}

} // namespace vantle
