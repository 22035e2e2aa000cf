/*
 * Replaces the running of real commands with prepared answers, sharing one mutex and one condition
 * variable between the test and the threads that call run. A test sets the answers, may hold a
 * login check, waits in awaitCommands until it has come in, and then releases it. This works
 * because run records a command before it waits.
 */
#pragma once

#include "Platform/CommandRunner.h"
#include "Platform/UTF8Path.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantle::test {

// claude's short commands as scripted answers, by executable: what its login check and version print.
// One executable's login check can be held until the test lets it go.
class ScriptedClaude final : public CommandRunner {
public:
    struct Answers {
        std::optional<std::string> login; // none: the command cannot be started
        std::string version;
    };

    void answer(const std::string& executable, Answers answers) {
        std::lock_guard guard(lock);
        scripts[executable] = std::move(answers);
    }
    void holdLoginCheck(const std::string& executable) {
        std::lock_guard guard(lock);
        held = executable;
    }
    void release() {
        std::lock_guard guard(lock);
        held.reset();
        changed.notify_all();
    }
    std::vector<Command> ran() const {
        std::lock_guard guard(lock);
        return commands;
    }

    std::expected<CommandOutput, SystemError> run(const Command& command) override {
        std::unique_lock guard(lock);
        commands.push_back(command);
        changed.notify_all();
        // Needs "auth" and at least one more argument. Anything else, even "auth" alone, gets the
        // version text.
        const bool login = command.arguments.size() > 1 && command.arguments[0] == "auth";
        // Blocks just the login check of the held executable; its version command and other
        // executables pass. The wait gives up the lock, so the test can still call the other
        // methods.
        changed.wait(guard, [&] { return !(login && held == command.executable); });
        // Read after the wait, so answers changed during a hold take effect. An unknown executable
        // gets an empty entry: its login check fails to start and its version is empty text.
        const Answers answers = scripts[command.executable];
        if (login && !answers.login)
            return std::unexpected(SystemError::ofKind("posix_spawn", std::errc::no_such_file_or_directory));
        CommandOutput output;
        output.standardOutput = login ? *answers.login : answers.version;
        return output;
    }
    // Waits until `count` commands have come in.
    bool awaitCommands(std::size_t count) {
        std::unique_lock guard(lock);
        // Counts commands since construction, as the list is never cleared. The result is false if
        // 30 seconds pass first.
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return commands.size() >= count; });
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Answers> scripts;
    std::optional<std::string> held;
    std::vector<Command> commands;
};

inline std::string writeExecutable(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the mode changes and the path is returned. An existing file is overwritten.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return utf8Text(path);
}

} // namespace vantle::test
