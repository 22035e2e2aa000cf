#pragma once

#include "NodeFixture.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace vantle::test {

// A node with one authenticated device that adds and changes workspaces.
struct WorkspacesFixture : NodeFixture {
    Device device;

    WorkspacesFixture() {
        node->connect(device.client);
        const std::string token = node->pairing.pair(node->pairing.issueCode(), "폰").value().token;
        say({ClientMessage::Auth{token}});
    }
    void say(ClientMessage message) { run(node->receive(std::move(message), device.client)); }
    // The list as the node saved it, which it does before each change goes out.
    WorkspaceList saved() const { return node->paths.loadWorkspaces().value(); }
    bool hosted(const UUID& session) const { return node->host(session) != nullptr; }
    // The state last sent to the device.
    WireState lastState() const {
        const auto messages = device.received();
        for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
            if (const auto* state = std::get_if<ServerMessage::State>(&message->kind))
                return state->state;
        }
        return {};
    }
    std::filesystem::path folderOnBranch(const std::string& name, const std::string& branch) const {
        const auto path = folder / name;
        std::filesystem::create_directories(path / ".git");
        std::ofstream(path / ".git" / "HEAD") << "ref: refs/heads/" << branch << "\n";
        return path;
    }
};

} // namespace vantle::test
