/*
 * Checks how GitHead finds the current branch of a folder by reading git's files. branchFromHEAD
 * reads the text of HEAD, gitDirectory reads the text of a .git file, and branch joins the two for
 * a folder on disk. The tests go from plain strings to repositories made by the real git, then to
 * hand-written .git files that are damaged or unusual. A detached HEAD gives the first seven
 * digits of its commit, and anything unrecognised gives none.
 */
#include "Core/GitHead.h"
#include "Platform/SystemCommandRunner.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vantle::GitHeadTests {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;
using test::writeFile;
using namespace std::chrono_literals;

TEST(GitHead, ReadsHEADText) {
    // Forty hex digits in mixed case, the length of a SHA-1 name.
    const std::string sha1 = "0123456789abcdef0123456789ABCDEF01234567";
    // Adding 24 digits makes 64, the length of a SHA-256 name, which is accepted too. With 39
    // digits, or 40 characters ending in "g", the text is no commit. A ref outside refs/heads/
    // gives none, while an empty name after that prefix gives an empty string.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"ref: refs/heads/main", "main"},
        {"ref: refs/heads/feature/login\n", "feature/login"},
        {" \tref: refs/heads/x\r\n", "x"},
        {sha1 + "\n", "0123456"},
        {sha1 + sha1.substr(0, 24), "0123456"},
        {sha1.substr(0, 39), std::nullopt},
        {sha1.substr(0, 39) + "g", std::nullopt},
        {"ref: refs/tags/v1.0", std::nullopt},
        {"ref: refs/heads/", ""},
        // The stub a reftable repository keeps in HEAD.
        {"ref: refs/heads/.invalid\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [head, expected] : cases) {
        SCOPED_TRACE(head);
        EXPECT_EQ(GitHead::branchFromHEAD(head), expected);
    }
    EXPECT_EQ(GitHead::gitDirectory("gitdir: /r/.git/worktrees/w\n"), "/r/.git/worktrees/w");
    EXPECT_EQ(GitHead::gitDirectory("gitdir: ../.git/modules/sub"), "../.git/modules/sub");
    // The space after "gitdir:" is part of the required prefix.
    EXPECT_EQ(GitHead::gitDirectory("gitdir:/r/.git"), std::nullopt);
    EXPECT_EQ(GitHead::gitDirectory("/r/.git"), std::nullopt);
}

// Runs the real git with a configuration of its own.
class Git {
public:
    explicit Git(const fs::path& home) : home(home) {}

    std::string operator()(const fs::path& folder, std::vector<std::string> arguments) const {
        // These go in front because git takes its global options before the subcommand. Recent
        // versions of git refuse to clone a submodule from a local path unless protocol.file.allow
        // permits it.
        arguments.insert(arguments.begin(),
                         {"-C", folder.string(), "-c", "user.name=Dev", "-c", "user.email=dev@example.com",
                          "-c", "protocol.file.allow=always"});
        // HOME inside the test's folder and GIT_CONFIG_NOSYSTEM keep the user's and the machine's
        // configuration from changing the outcome.
        const auto run = runner.run({"/usr/bin/git", arguments,
                                     std::map<std::string, std::string>{{"HOME", home.string()},
                                                                        {"PATH", "/usr/bin:/bin"},
                                                                        {"GIT_CONFIG_NOSYSTEM", "1"},
                                                                        {"LANG", "C"}},
                                     std::nullopt, "", 20s});
        // Throwing ends the test at the failed git call, with git's own message, instead of at a
        // later comparison.
        if (!run || run->exitCode != 0)
            throw std::runtime_error("git failed: " + (run ? run->standardError : run.error().message()));
        const std::string& output = run->standardOutput;
        // Removes the newline that git prints, so the output can be compared directly with a
        // branch or commit.
        return output.ends_with('\n') ? output.substr(0, output.size() - 1) : output;
    }

private:
    fs::path home;
    mutable SystemCommandRunner runner;
};

TEST(GitHead, FollowsRealRepositories) {
    TemporaryFolder folder;
    const Git git(folder.path());
    const fs::path repo = folder / "repo";
    const fs::path library = folder / "library";
    for (const fs::path& path : {repo, library}) {
        git(folder.path(), {"init", "-q", "-b", "main", path.string()});
        writeFile(path / "README.md", "hello\n");
        git(path, {"add", "README.md"});
        git(path, {"commit", "-q", "-m", "first"});
    }
    EXPECT_EQ(GitHead::branch(repo.string()), "main");

    git(repo, {"checkout", "-q", "-b", "feature/login"});
    EXPECT_EQ(GitHead::branch(repo.string()), "feature/login");

    // A worktree's .git is a file pointing at an absolute git directory.
    git(repo, {"worktree", "add", "-q", "-b", "side", (folder / "side").string()});
    EXPECT_EQ(GitHead::branch((folder / "side").string()), "side");

    // A submodule's .git points at a relative git directory.
    git(repo, {"submodule", "add", "-q", library.string(), "lib"});
    // Makes sure git really wrote a relative path, or the next check would not cover that case.
    EXPECT_EQ(test::readFile(repo / "lib" / ".git"), "gitdir: ../.git/modules/lib\n");
    EXPECT_EQ(GitHead::branch((repo / "lib").string()), "main");
    git(repo / "lib", {"checkout", "-q", "--detach"});
    // The submodule was cloned from library, which has a single commit, so both are at the same
    // one.
    EXPECT_EQ(GitHead::branch((repo / "lib").string()), git(library, {"rev-parse", "--short=7", "HEAD"}));

    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(GitHead::branch(repo.string()), git(repo, {"rev-parse", "HEAD"}).substr(0, 7));

    // A path with ".." must lead to the enclosing repository, not to the submodule.
    EXPECT_EQ(GitHead::branch((repo / "lib" / "..").string()), GitHead::branch(repo.string()));
    EXPECT_EQ(GitHead::branch(folder.path().string()), std::nullopt);
}

TEST(GitHead, AbsentForUnreadableOrUnrecognisedFiles) {
    TemporaryFolder folder;
    // Lays out a folder whose .git is a file with the given text, beside a git directory named
    // gitdir that holds HEAD, and returns the folder's path.
    const auto make = [&](const std::string& name, const std::string& dotGit, const std::string& head) {
        fs::create_directories(folder / name / "gitdir");
        writeFile(folder / name / ".git", dotGit);
        writeFile(folder / name / "gitdir" / "HEAD", head);
        return (folder / name).string();
    };
    // The relative "gitdir" is resolved against the folder holding .git, not the process's working
    // directory.
    EXPECT_EQ(GitHead::branch(make("relative", "gitdir: gitdir\n", "ref: refs/heads/dev\n")), "dev");
    EXPECT_EQ(GitHead::branch(make("noPrefix", "gitdir", "ref: refs/heads/dev\n")), std::nullopt);
    // The byte 0xff cannot occur in UTF-8; the branch is then absent, not cut short to "d".
    EXPECT_EQ(GitHead::branch(make("notUTF8", "gitdir: gitdir", "ref: refs/heads/d\xff\n")), std::nullopt);
    EXPECT_EQ(GitHead::branch(make("reftable", "gitdir: gitdir", "ref: refs/heads/.invalid\n")),
              std::nullopt);
    // HEAD itself is valid here, but .git points at a directory that does not exist.
    EXPECT_EQ(GitHead::branch(make("missingDir", "gitdir: nowhere", "ref: refs/heads/dev\n")), std::nullopt);
}

} // namespace
} // namespace vantle::GitHeadTests
