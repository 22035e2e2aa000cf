#include "Platform/ManualExecutor.h"
#include "Platform/PathForm.h"
#include "Platform/Spawn.h"
#include "ScriptedClaude.h"
#include "Support/PerSystem.h"
#include "Support/RunToEnd.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Node/SetupCheck.h"

#include <gtest/gtest.h>
#include <thread>

namespace vantle::SetupCheckTests {
namespace {

using namespace test;

const std::string loggedIn = R"({"loggedIn": true, "email": "dev@example.com"})";

// A setup check on virtual time whose claude commands are scripted, with the claude the user chose in
// the node's settings, and counting the checks it reports.
struct SetupCheckFixture {
    TemporaryFolder folder;
    ManualExecutor executor;
    std::shared_ptr<ScriptedClaude> runner = std::make_shared<ScriptedClaude>();
    std::optional<std::string> settingsPath;
    int reported = 0;
    std::shared_ptr<SetupCheck> check;

    // `configure` changes the configuration before the check is made.
    explicit SetupCheckFixture(const std::function<void(SetupCheck::Configuration&)>& configure = {}) {
        SetupCheck::Configuration configuration{.runner = runner,
                                                .environment = {},
                                                .configuredPath = std::nullopt,
                                                .settingsPath = [this] { return settingsPath; },
                                                .checked = [this] { ++reported; }};
        if (configure)
            configure(configuration);
        check = SetupCheck::create(executor, std::move(configuration));
    }

    void run(Task<void> task) { ASSERT_TRUE(runToEnd(executor, std::move(task))); }
};

TEST(SetupCheck, ReadsLoginAndVersion) {
    struct Case {
        const char* name;
        std::optional<std::string> login;
        std::string version;
        ClaudeSetup setup;
        std::optional<std::string> claudeVersion;
        std::optional<std::string> account;
    };
    const std::vector<Case> cases{
        {"logged in", loggedIn, "2.1.345 (Claude Code)\n", ClaudeSetup::ready, "2.1.345 (Claude Code)",
         "dev@example.com"},
        {"logged out", R"({"loggedIn": false})", "2.1.345\n", ClaudeSetup::notLoggedIn, "2.1.345",
         std::nullopt},
        // A login check that was cut off or printed nothing readable does not hold the user back.
        {"unreadable login", "Killed", "\n\n2.1.345\nmore\n", ClaudeSetup::ready, "2.1.345", std::nullopt},
        {"login cannot start", std::nullopt, "2.1.345", ClaudeSetup::ready, "2.1.345", std::nullopt},
        {"escapes in version", loggedIn, "\x1b[31m2.1\n", ClaudeSetup::ready, std::nullopt,
         "dev@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupCheckFixture fixture;
        const std::string claude =
            writeExecutable(fixture.folder / "bin" / PathForm::program("claude"), "#!/bin/sh\n");
        fixture.runner->answer(claude, {c.login, c.version});
        fixture.settingsPath = claude;
        fixture.run(fixture.check->run());
        EXPECT_EQ(fixture.check->state(), c.setup);
        EXPECT_EQ(fixture.check->claudePath(), claude);
        EXPECT_EQ(fixture.check->claudeVersion(), c.claudeVersion);
        const auto& auth = fixture.check->auth();
        EXPECT_EQ(auth ? auth->email : std::nullopt, c.account);
        EXPECT_EQ(fixture.reported, 1);
        const auto ran = fixture.runner->ran();
        ASSERT_EQ(ran.size(), 2u);
        EXPECT_EQ(ran[0].arguments, ClaudeSetup::authStatusArguments());
        EXPECT_EQ(ran[0].timeLimit, std::chrono::seconds(20));
        EXPECT_EQ(ran[1].arguments, std::vector<std::string>{"--version"});
    }
}

// Where each system's user puts claude, in folders with Korean names: the home folder's .local\bin and a
// PATH folder (on Windows claude.exe, found by its program extension; on Linux a file one may run).
TEST(SetupCheck, FindsClaudeWhereTheUserPutIt) {
    struct Case {
        const char* name;
        bool configuredWorks; // VANTLE_CLAUDE_PATH names an executable (absent: not set)
        std::optional<bool> configured;
        bool inSettings;
        bool inHome;
        std::string pathKey;
        std::optional<std::string> found; // "configured", "settings", "home", "path"
    };
    const std::vector<Case> cases{
        {"configured wins", true, true, true, true, "PATH", "configured"},
        // A chosen path that does not work is not replaced by a search: the user sees the mistake.
        {"configured not executable", false, true, true, true, "PATH", std::nullopt},
        {"settings without configuration", false, std::nullopt, true, true, "PATH", "settings"},
        {"home before the search path", false, std::nullopt, false, true, "PATH", "home"},
        {"search path in any case", false, std::nullopt, false, false, "Path", "path"},
    };
    const std::string program = PathForm::program("claude");
    const PerSystem<std::string> homeKey{"HOME", "USERPROFILE"};
    const PerSystem<std::string> missingFolderThenSeparator{"/nonexistent:", "C:\\nonexistent;"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // A plain text file neither system starts: it has no program extension and no permission to run.
        const std::filesystem::path configured = folder / "configured" / (c.configuredWorks ? program : "claude.txt");
        std::filesystem::create_directories(configured.parent_path());
        if (c.configuredWorks)
            writeExecutable(configured, "#!/bin/sh\n");
        else
            writeFile(configured, "not a program\n");
        const std::string fromSettings = writeExecutable(folder / "settings" / program, "#!/bin/sh\n");
        const std::filesystem::path home = folder / "사용자";
        const std::string inHome = utf8Text(home / ".local" / "bin" / program);
        if (c.inHome)
            writeExecutable(pathFromUTF8(inHome), "#!/bin/sh\n");
        const std::string onPath = writeExecutable(folder / "도구" / program, "#!/bin/sh\n");
        SetupCheckFixture fixture([&](SetupCheck::Configuration& configuration) {
            if (c.configured)
                configuration.configuredPath = utf8Text(configured);
            configuration.environment[homeKey.here()] = utf8Text(home);
            configuration.environment[c.pathKey] = missingFolderThenSeparator.here() + utf8Text(folder / "도구");
        });
        if (c.inSettings)
            fixture.settingsPath = fromSettings;
        const std::map<std::string, std::optional<std::string>> names{
            {"configured", utf8Text(configured)},
            {"settings", fromSettings},
            {"home", inHome},
            {"path", onPath}};
        EXPECT_EQ(fixture.check->locate(), c.found ? names.at(*c.found) : std::nullopt);
    }
}

// Two checks at once, the first of a claude the user has since replaced: the first must not write
// what it found over the second's findings.
TEST(SetupCheck, OnlyTheNewestCheckWrites) {
    SetupCheckFixture fixture;
    const std::string program = PathForm::program("claude");
    const std::string old = writeExecutable(fixture.folder / "old" / program, "#!/bin/sh\n");
    const std::string current = writeExecutable(fixture.folder / "new" / program, "#!/bin/sh\n");
    fixture.runner->answer(old, {R"({"loggedIn": false})", "1.0"});
    fixture.runner->answer(current, {loggedIn, "2.0"});
    fixture.runner->holdLoginCheck(old);
    fixture.settingsPath = old;
    spawn(fixture.executor, fixture.check->run());

    std::thread releaser([&] {
        // The newer check has asked for both its answers before the older one hears its first.
        fixture.runner->awaitCommands(3);
        fixture.runner->release();
    });
    // The user chooses another claude while the older check waits for its first answer.
    auto choose = [](SetupCheckFixture* checking, std::string path) -> Task<void> {
        checking->settingsPath = std::move(path);
        co_await checking->check->run();
    };
    fixture.run(choose(&fixture, current));
    releaser.join();
    fixture.executor.runUntilIdle();

    EXPECT_EQ(fixture.check->state(), ClaudeSetup::ready);
    EXPECT_EQ(fixture.check->claudeVersion(), "2.0");
    EXPECT_EQ(fixture.check->claudePath(), current);
    // The older check stopped at its first answer, and only the newer one was reported.
    EXPECT_EQ(fixture.runner->ran().size(), 3u);
    EXPECT_EQ(fixture.reported, 1);
}

} // namespace
} // namespace vantle::SetupCheckTests
