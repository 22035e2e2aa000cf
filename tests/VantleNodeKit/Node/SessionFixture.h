#pragma once

#include "Core/FolderTrustPrompt.h"
#include "Core/HookRouter.h"
#include "NodeFixture.h"
#include "Platform/Socket.h"
#include "ScriptedClaude.h"
#include "Support/Eventually.h"
#include "Support/TestsPath.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace vantle::test {

// The fake claude of tests/fakes, as the node's sessions start it.
inline const std::string fakeClaude = test::testsPath("fakes/claude");

// A node whose claude commands are scripted and whose sessions run in real terminals: the actor still
// moves on virtual time, while the programs in the terminals run on their own.
struct SessionFixture : NodeFixture {
    std::shared_ptr<ScriptedClaude> runner;

    explicit SessionFixture(const std::function<void(Node::Configuration&)>& configure = {})
        : SessionFixture(std::make_shared<ScriptedClaude>(), configure) {}

    SessionFixture(std::shared_ptr<ScriptedClaude> scripted,
                   const std::function<void(Node::Configuration&)>& configure)
        : NodeFixture([&](Node::Configuration& configuration) {
              configuration.commandRunner = scripted;
              if (configure)
                  configure(configuration);
          }),
          runner(std::move(scripted)) {}

    // Runs the actor until `done` holds, letting the terminals' programs catch up in between.
    bool runUntil(const std::function<bool()>& done) {
        return test::eventually(done, [this] { executor.runUntilIdle(); });
    }

    WireState state() { return node->makeState(); }
};

inline std::optional<int> exitCodeOf(const SessionCore& core) {
    if (const auto* exited = std::get_if<SessionState::Phase::Exited>(&core.state.phase.value))
        return exited->code;
    return std::nullopt;
}

// What the fake claude wrote to its log: one JSON value per line.
inline std::vector<nlohmann::json> fakeLog(const std::filesystem::path& file) {
    std::vector<nlohmann::json> events;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded())
            events.push_back(std::move(event));
    }
    return events;
}

// Everything the fake claude read from its terminal, in order.
inline std::string typedInto(const std::filesystem::path& file) {
    std::string typed;
    for (const auto& event : fakeLog(file))
        if (event.contains("input"))
            typed += event["input"].get<std::string>();
    return typed;
}

} // namespace vantle::test

namespace vantle::test {

// What claude would post to the node for `session`, as the hook endpoint hands it over.
inline RoutedMessage posted(const Node& node, const UUID& session, std::string_view kind,
                            nlohmann::json body) {
    const std::string route = "/" + std::string(kind) + "/" + session.lower(), text = body.dump();
    return HookRouter::route({route, node.hookToken, text}, node.hookToken).value();
}

inline nlohmann::json hookBody(const WorkspaceSession& session, std::string event,
                               nlohmann::json extra = {}) {
    nlohmann::json body{{"session_id", session.claudeSessionID.lower()},
                        {"cwd", "/tmp"},
                        {"hook_event_name", std::move(event)}};
    if (extra.is_object())
        body.update(extra);
    return body;
}

// A connection as the hook endpoint holds it, and the socket claude reads its answer from.
struct HeldConnection {
    std::shared_ptr<Socket> claude;
    std::shared_ptr<HTTPConnection> connection;

    HeldConnection() {
        const auto listener = Socket::listen("127.0.0.1", 0, 1);
        claude = Socket::connect("127.0.0.1", listener->localPort());
        connection = std::make_shared<HTTPConnection>(listener->accept());
    }
    // Everything the node wrote before it closed the connection.
    std::string answer() {
        std::string bytes;
        while (claude->waitReadable(10)) {
            const auto chunk = claude->read(65536);
            if (!chunk)
                break;
            bytes += *chunk;
        }
        return bytes;
    }
};

} // namespace vantle::test
