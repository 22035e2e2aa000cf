#include "Platform/AtomicFile.h"
#include "Platform/Folder.h"
#include "Support/TemporaryFolder.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantle {

using namespace std::chrono_literals;
using test::modeOf;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

namespace {

size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Restores the file-creation mask a test changed.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous); }
    mode_t previous;
};

} // namespace

TEST(AtomicFile, RetriesOnTheFixedScheduleAndGivesUpAfterTwentyWrites) {
    struct Case {
        int failures;
        int writes;
        std::chrono::milliseconds paused;
        bool succeeds;
    };
    const Case cases[] = {{0, 1, 0ms, true},      {1, 2, 25ms, true},      {5, 6, 375ms, true},
                          {19, 20, 2125ms, true}, {20, 20, 2125ms, false}, {50, 20, 2125ms, false}};
    for (const auto& c : cases) {
        int writes = 0;
        std::chrono::milliseconds paused{0};
        const auto result = AtomicFile::retrying(
            [&]() -> AtomicFile::Result {
                if (++writes <= c.failures)
                    return std::unexpected(std::make_error_code(std::errc::permission_denied));
                return {};
            },
            [&](std::chrono::milliseconds pause) { paused += pause; });
        EXPECT_EQ(writes, c.writes) << c.failures << " failures";
        EXPECT_EQ(paused, c.paused) << c.failures << " failures";
        EXPECT_EQ(result.has_value(), c.succeeds) << c.failures << " failures";
        if (!c.succeeds) {
            EXPECT_EQ(result.error(), std::errc::permission_denied);
        }
    }
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
    TemporaryFolder folder;
    const auto file = folder / "node.json";
    ASSERT_TRUE(AtomicFile::replace(file, "{\"a\":1}"));
    EXPECT_EQ(readFile(file), "{\"a\":1}");
    ASSERT_TRUE(AtomicFile::replace(file, "x"));
    EXPECT_EQ(readFile(file), "x");
    ASSERT_TRUE(AtomicFile::replace(file, ""));
    EXPECT_EQ(readFile(file), "");
    const auto longestName = folder / std::string(255, 'n');
    ASSERT_TRUE(AtomicFile::replace(longestName, "long"));
    EXPECT_EQ(readFile(longestName), "long");
    EXPECT_EQ(entriesIn(folder.path()), 2u);
}

TEST(AtomicFile, SecretsAreOwnerOnlyAndOrdinaryFilesKeepTheirMode) {
    UmaskScope mask(022);
    TemporaryFolder folder;

    ASSERT_TRUE(AtomicFile::replace(folder / "new.json", "n"));
    EXPECT_EQ(modeOf(folder / "new.json"), 0644u);

    writeFile(folder / "kept.txt", "old");
    ASSERT_EQ(::chmod((folder / "kept.txt").c_str(), 0604), 0);
    ASSERT_TRUE(AtomicFile::replace(folder / "kept.txt", "new"));
    EXPECT_EQ(modeOf(folder / "kept.txt"), 0604u);

    writeFile(folder / "admin.secret", "old");
    ASSERT_EQ(::chmod((folder / "admin.secret").c_str(), 0644), 0);
    ASSERT_TRUE(AtomicFile::replace(folder / "admin.secret", "s", FileAccess::secret));
    EXPECT_EQ(modeOf(folder / "admin.secret"), 0600u);
    EXPECT_EQ(readFile(folder / "admin.secret"), "s");
}

TEST(AtomicFile, ReplacesALinkItselfAndNotTheFileItPointsTo) {
    TemporaryFolder folder;
    writeFile(folder / "elsewhere", "untouched");
    std::filesystem::create_symlink(folder / "elsewhere", folder / "link");
    ASSERT_TRUE(AtomicFile::replace(folder / "link", "new"));
    EXPECT_EQ(readFile(folder / "elsewhere"), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(readFile(folder / "link"), "new");
}

TEST(AtomicFile, AFolderThatCannotHoldTheFileFailsAfterTheWholeSchedule) {
    TemporaryFolder folder;
    writeFile(folder / "plain", "a file, not a folder");
    const auto started = std::chrono::steady_clock::now();
    const auto result = AtomicFile::replace(folder / "plain" / "node.json", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::not_a_directory);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2125ms);
    EXPECT_EQ(readFile(folder / "plain"), "a file, not a folder");
}

TEST(AtomicFile, ReadersAndRacingWritersOnlyEverSeeWholeContents) {
    TemporaryFolder folder;
    const auto file = folder / "state.json";
    const std::string first(64 * 1024, 'a'), second(48 * 1024, 'b');
    ASSERT_TRUE(AtomicFile::replace(file, first));

    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing) {
            const auto seen = readFile(file);
            ASSERT_TRUE(seen == first || seen == second) << "saw " << seen.size() << " bytes";
        }
    });
    auto writer = [&](const std::string& content) {
        for (int round = 0; round < 150; ++round)
            EXPECT_TRUE(AtomicFile::replace(file, content));
    };
    std::thread one(writer, first), two(writer, second);
    one.join();
    two.join();
    writing = false;
    reader.join();
    EXPECT_EQ(entriesIn(folder.path()), 1u);
}

// The child replaces one file in a tight loop, alternating two contents, and is killed at a random
// moment; whatever the moment, the file holds one content whole.
TEST(AtomicFile, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewContent) {
    TemporaryFolder folder;
    const auto file = folder / "devices.json";
    const std::string before(256 * 1024, 'o'), after(200 * 1024, 'n');
    ASSERT_TRUE(AtomicFile::replace(file, before));

    std::mt19937 random(12345);
    bool sawNew = false;
    for (int round = 0; round < 40; ++round) {
        // The child says when its first replace is done, so that a slow start (sanitizers,
        // a loaded machine) does not leave every kill landing before any write.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            for (int write = 0; write < 100000; ++write) {
                (void)AtomicFile::replaceOnce(file, write % 2 == 0 ? after : before);
                if (write == 0)
                    (void)!::write(started[1], "s", 1);
            }
            ::_exit(0);
        }
        ::close(started[1]);
        char signal = 0;
        ASSERT_EQ(::read(started[0], &signal, 1), 1) << "the child ended before its first replace";
        ::close(started[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(2, 40)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

        const auto seen = readFile(file);
        ASSERT_TRUE(seen == before || seen == after) << "round " << round << ": " << seen.size() << " bytes";
        sawNew = sawNew || seen == after;
    }
    EXPECT_TRUE(sawNew) << "the child never finished a single replace";
}

TEST(Folder, CreatesMissingParentsOwnerOnlyForSecrets) {
    UmaskScope mask(022);
    TemporaryFolder folder;
    ASSERT_TRUE(Folder::create(folder / "a/b/c", FileAccess::secret));
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(modeOf(folder / "a/b/c"), 0700u);
    ASSERT_TRUE(Folder::create(folder / "a/b/c", FileAccess::secret));
    ASSERT_TRUE(Folder::create(folder / "open/", FileAccess::ordinary));
    EXPECT_EQ(modeOf(folder / "open"), 0755u);

    writeFile(folder / "file", "x");
    EXPECT_EQ(Folder::create(folder / "file").error(), std::errc::not_a_directory);
    EXPECT_EQ(Folder::create(folder / "file/below").error(), std::errc::not_a_directory);
}

} // namespace vantle
