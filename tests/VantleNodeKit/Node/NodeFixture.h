#pragma once

#include "Platform/ManualExecutor.h"
#include "Platform/Spawn.h"
#include "Support/RecordingSink.h"
#include "Support/RunToEnd.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/Node.h"
#include "Wire/ServerMessage.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vantle {

namespace test {

using namespace std::chrono_literals;

// A node on virtual time: its wall clock moves with the executor's.
struct NodeFixture {
    TemporaryFolder folder;
    ManualExecutor executor;
    const Executor::TimePoint startedAt = executor.now();
    const Node::Clock::time_point wallStart = Node::Clock::time_point(std::chrono::hours(24 * 365 * 56));
    std::shared_ptr<Node> node;
    // The workspace of the sessions the fixture adds.
    const UUID workspace = UUID::random();

    // `configure` changes the configuration before the node is made.
    explicit NodeFixture(const std::function<void(Node::Configuration&)>& configure = {}) {
        NodePaths paths{folder / "data", folder / "hooks", folder / "projects"};
        std::filesystem::create_directories(paths.dataDirectory);
        std::filesystem::create_directories(paths.settingsDirectory);
        Node::Configuration configuration;
        configuration.fileRoots = {folder.path().string()};
        if (configure)
            configure(configuration);
        node = Node::create(executor, paths, configuration, [this] { return wallNow(); }).value();
    }

    // A ticker left sleeping would keep its frame past the executor; stop waits 3 s at most for the
    // sessions' processes.
    ~NodeFixture() {
        spawn(executor, node->stop());
        executor.advance(4s);
    }

    Node::Clock::time_point wallNow() const {
        return wallStart + std::chrono::duration_cast<Node::Clock::duration>(executor.now() - startedAt);
    }

    void run(Task<void> task) { ASSERT_TRUE(runToEnd(executor, std::move(task))); }

    // Lists `session` in the workspace of the folder "project", as importing a list does, so that the
    // node hosts it as it hosts its sessions (a transcript watch; no claude while none is found).
    WorkspaceSession addListedSession(WorkspaceSession session = {UUID::random(), UUID::random(),
                                                                  std::nullopt}) {
        const auto path = folder / "project";
        std::filesystem::create_directories(path);
        node->importWorkspaces(
            {WorkspaceList::currentVersion, {{workspace, "project", path.string(), {session}}}});
        return session;
    }
    // A listed session whose program started at the current time, at the given size. The process is
    // not started: the node sees its screen and size, and nothing runs.
    std::shared_ptr<SessionHost> addSession(int cols = 80) {
        const auto host = node->host(addListedSession().id);
        host->attach(PTYProcess::create(cols, 24), wallNow());
        return host;
    }
};

// A device connected to the node, which records what the node sends it.
struct Device {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<ConnectedDevice> client;

    explicit Device(std::optional<MeshPeer> peer = std::nullopt)
        : client(std::make_shared<ConnectedDevice>(sink, std::move(peer))) {}

    // What the node sent, decoded, from `from` on.
    std::vector<ServerMessage> received(std::size_t from = 0) const {
        std::vector<ServerMessage> messages;
        const auto texts = sink->textMessages();
        for (std::size_t index = from; index < texts.size(); ++index)
            messages.push_back(ServerMessage::decode(texts[index]).value());
        return messages;
    }
    std::vector<std::string> types(std::size_t from = 0) const {
        std::vector<std::string> names;
        for (const auto& message : received(from))
            names.emplace_back(message.type());
        return names;
    }
    std::size_t count() const { return sink->textMessages().size(); }
};

} // namespace test
} // namespace vantle
