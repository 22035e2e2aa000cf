#pragma once

#include "NodeFixture.h"
#include "Support/Eventually.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace vantle::test {

// A node whose shells and setup commands are chosen by the test. Processes really run: their ends come
// from their own threads, so the tests pump the executor until what they wait for has happened.
struct ShellsFixture : NodeFixture {
    explicit ShellsFixture(std::string shell, std::string installCommand = "true",
                           std::optional<std::string> claude = std::nullopt)
        : NodeFixture([&](Node::Configuration& configuration) {
              configuration.environment = {{"SHELL", shell},
                                           {"PATH", "/usr/bin:/bin"},
                                           {"HOME", folder.path().string()},
                                           {"VANTLE_TOKEN", "secret"},
                                           {"CLAUDECODE", "1"}};
              configuration.installCommand = std::move(installCommand);
              // A path that names nothing keeps the machine's own claude out of the tests.
              configuration.claudePath = claude.value_or((folder / "no-claude").string());
          }) {}

    // Ends what still runs before the node goes, so that no exit is left on its way. A shell's thread
    // reports its exit after the process stopped running, to the node's executor, which goes with the
    // fixture: every shell the node ever showed, closed ones too, is awaited until its thread has ended
    // and the node let go of it.
    ~ShellsFixture() {
        keepShells();
        std::vector<std::shared_ptr<PTYProcess>> setup;
        if (const auto id = state().setupTerminal) {
            if (auto process = node->terminal(*id).process)
                setup.push_back(std::move(process));
        }
        for (const auto& process : shellProcesses)
            process->terminate(0ms);
        for (const auto& process : setup)
            process->terminate(0ms);
        waitUntil([&] {
            const auto running = [](const auto& process) { return process->pid().has_value(); };
            return std::ranges::all_of(shellProcesses, ended) && std::ranges::none_of(setup, running);
        });
    }

    void say(const Device& device, ClientMessage message) {
        run(node->receive(std::move(message), device.client));
        keepShells();
    }

    Device authenticated() {
        Device device;
        node->connect(device.client);
        say(device, {ClientMessage::Auth{node->pairing.pair(node->pairing.issueCode(), "폰").value().token}});
        return device;
    }

    // Runs the node's jobs until `done` holds; false when it did not within a generous limit.
    template <class Predicate>
    bool waitUntil(Predicate done) {
        return test::eventually(done, [this] { executor.runUntilIdle(); });
    }

    // A listed workspace without sessions, as an imported list may hold.
    UUID addWorkspace(const std::string& name) {
        const auto path = folder / name;
        std::filesystem::create_directories(path);
        const UUID id = UUID::random();
        node->importWorkspaces({WorkspaceList::currentVersion, {{id, name, path.string(), {}}}});
        return id;
    }

    // Whether a kept shell's thread has ended, after reporting its exit, and the node let go of it:
    // nothing but the fixture holds it.
    static bool ended(const std::weak_ptr<PTYProcess>& shell) { return shell.use_count() == 1; }

    // Keeps the process of each shell the state shows that is not kept yet.
    void keepShells() {
        for (const UUID& id : shellIDs()) {
            auto process = node->terminal(id).process;
            if (process && std::ranges::find(shellProcesses, process) == shellProcesses.end())
                shellProcesses.push_back(std::move(process));
        }
    }

    WireState state() const { return node->makeState(); }
    // The open shells as the state shows them: each workspace's, then the machine's.
    std::vector<UUID> shellIDs() const {
        const WireState now = state();
        std::vector<UUID> ids;
        const auto add = [&](const std::optional<std::vector<WireShell>>& shells) {
            for (const WireShell& shell : shells.value_or(std::vector<WireShell>{}))
                ids.push_back(shell.id);
        };
        for (const WireWorkspace& workspace : now.workspaces)
            add(workspace.shells);
        add(now.shells);
        return ids;
    }

    // Every shell's process the state has shown, kept by keepShells.
    std::vector<std::shared_ptr<PTYProcess>> shellProcesses;
};

// The state's shells: the machine's, then each workspace's, by title.
inline std::vector<std::string> shellTitles(const std::optional<std::vector<WireShell>>& shells) {
    std::vector<std::string> titles;
    for (const WireShell& shell : shells.value_or(std::vector<WireShell>{}))
        titles.push_back(shell.title);
    return titles;
}

inline std::string lastError(const Device& device) {
    const auto messages = device.received();
    for (auto message = messages.rbegin(); message != messages.rend(); ++message) {
        if (const auto* error = std::get_if<ServerMessage::Error>(&message->kind))
            return error->message;
    }
    return {};
}

} // namespace vantle::test
