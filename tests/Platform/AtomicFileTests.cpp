/*
 * Checks that a replaced file holds one whole content at every moment, through retries, racing
 * threads and killed processes, and that temporary files left by dead writers can be told from
 * everything else. The retry schedule is first driven alone with a fake write and a fake pause,
 * then met in real time through replace. The later tests read the target while others write it,
 * and count the folder's entries to find leftovers. The Folder tests at the end hold folder
 * creation to the same owner-only modes under different umasks.
 */
#include "Platform/AtomicFile.h"
#include "Platform/Folder.h"
#include "Support/ProcessProbe.h"
#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"
#include "Support/UmaskScope.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantle::AtomicFileTests {

using namespace std::chrono_literals;
using test::modeOf;
using test::readFile;
using test::TemporaryFolder;
using test::UmaskScope;
using test::writeFile;

namespace {

// Names that start with a dot are counted too, so a forgotten temporary file shows up in the
// number.
size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(AtomicFile, RetriesOnTheFixedScheduleAndGivesUpAfterTwentyWrites) {
    struct Case {
        int failures;
        int writes;
        std::chrono::milliseconds paused;
        bool succeeds;
    };
    // The totals fit pauses that grow by 25 ms up to 125 ms and then stay there: 25+50+75+100+125
    // = 375 after five failures, and fourteen more of 125 make 2125 after nineteen. The twentieth
    // failure adds nothing, since no pause follows the last write.
    const Case cases[] = {{0, 1, 0ms, true},      {1, 2, 25ms, true},      {5, 6, 375ms, true},
                          {19, 20, 2125ms, true}, {20, 20, 2125ms, false}, {50, 20, 2125ms, false}};
    for (const auto& c : cases) {
        int writes = 0;
        std::chrono::milliseconds paused{0};
        // The pause is passed in and only summed, so the schedule is checked without waiting for
        // it.
        const auto result = AtomicFile::retrying(
            [&]() -> AtomicFile::Result {
                // Fails the first c.failures calls and then succeeds: with 5 failures, calls 1 to
                // 5 fail and the sixth returns the empty, successful result.
                if (++writes <= c.failures)
                    return std::unexpected(
                        SystemError::ofKind("rename(node.json)", std::errc::permission_denied));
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
    // 255 bytes is the usual limit for one name, so a temporary name made of the whole target name
    // plus a process number and a counter could not be created. The temporary name has to shorten
    // it.
    const auto longestName = folder / std::string(255, 'n');
    ASSERT_TRUE(AtomicFile::replace(longestName, "long"));
    EXPECT_EQ(readFile(longestName), "long");
    EXPECT_EQ(entriesIn(folder.path()), 2u);
}

TEST(AtomicFile, TheNodesOwnFilesAreOwnerOnlyWhateverTheMaskAndOrdinaryFilesKeepTheirMode) {
    for (const mode_t umask : {mode_t{000}, mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        UmaskScope mask(umask);
        TemporaryFolder folder;

        ASSERT_TRUE(AtomicFile::replace(folder / "settings.json", "n"));
        EXPECT_EQ(modeOf(folder / "settings.json"), 0600u);
        ASSERT_TRUE(AtomicFile::replaceOnce(folder / "vnc.json", "n"));
        EXPECT_EQ(modeOf(folder / "vnc.json"), 0600u);

        // One that an older node left open to others is closed by its next write.
        writeFile(folder / "node.json", "old");
        ASSERT_EQ(::chmod((folder / "node.json").c_str(), 0666), 0);
        ASSERT_TRUE(AtomicFile::replace(folder / "node.json", "s"));
        EXPECT_EQ(modeOf(folder / "node.json"), 0600u);
        EXPECT_EQ(readFile(folder / "node.json"), "s");

        ASSERT_TRUE(AtomicFile::replace(folder / "new.txt", "n", FileAccess::ordinary));
        // An ordinary new file follows the mask: 0666 under 022 gives 0644.
        EXPECT_EQ(modeOf(folder / "new.txt"), 0666u & ~umask);

        writeFile(folder / "kept.txt", "old");
        // None of the three masks turns 0666 into 0604, so this mode can only have come from the
        // file being replaced.
        ASSERT_EQ(::chmod((folder / "kept.txt").c_str(), 0604), 0);
        ASSERT_TRUE(AtomicFile::replace(folder / "kept.txt", "new", FileAccess::ordinary));
        EXPECT_EQ(modeOf(folder / "kept.txt"), 0604u);
    }
}

// A writer killed between creating its temporary file and moving it into place leaves the file behind;
// the next start removes those, and nothing else, however alike its name.
TEST(AtomicFile, RemovesOnlyTheTemporaryFilesOfInterruptedWrites) {
    TemporaryFolder folder;
    const std::string ended = test::endedProcess().text();
    // The caller's own number counts as ended, so a sweep must run before this process has a write
    // of its own under way.
    const std::string self = std::to_string(::getpid());
    const std::string running = "1"; // init, which outlives the test
    const std::string longest(64, 'n');
    // A name is removed only if it is a dot, 1 to 64 characters of name, a dot, the number of a
    // process that is not another running one, a hyphen, a counter and .tmp. Neither number may
    // have a sign or a leading zero, process 0 is refused, and the counter must fit 32 bits:
    // 4294967295 goes, 4294967296 stays.
    const std::vector<std::pair<std::string, bool>> table{
        {".node.json." + ended + "-0.tmp", true},
        {".settings.json." + ended + "-4294967295.tmp", true},
        {".devices.json." + self + "-12.tmp", true},
        {".run-1.json." + ended + "-3.tmp", true},
        {"." + longest + "." + ended + "-7.tmp", true},
        {".node.json." + running + "-0.tmp", false},
        {"." + longest + "x." + ended + "-7.tmp", false},
        {".node.json." + ended + "-4294967296.tmp", false},
        {".node.json." + ended + "-07.tmp", false},
        {".node.json.0" + ended + "-7.tmp", false},
        {".node.json.+" + ended + "-7.tmp", false},
        {".node.json.-" + ended + "-7.tmp", false},
        {".node.json.0-7.tmp", false},
        {".node.json." + ended + "-.tmp", false},
        {".node.json." + ended + "-7.tmp.keep", false},
        {"node.json." + ended + "-7.tmp", false},
        {".node.json." + ended + "7.tmp", false},
        {".node.json-" + ended + "-7.tmp", false},
        {".tmp", false},
        {"node.json", false},
        {"notes.tmp", false},
    };
    for (const auto& [name, removed] : table)
        writeFile(folder / name, "x");
    // Both names fit the pattern, so only the kind of entry saves them. The link points to a
    // regular file from the table, so the sweep must look at the link itself and not follow it.
    std::filesystem::create_directory(folder / (".dir." + ended + "-1.tmp"));
    std::filesystem::create_symlink(folder / "node.json", folder / (".link." + ended + "-1.tmp"));

    const auto gone = AtomicFile::removeInterruptedWrites(folder.path());
    for (const auto& [name, removed] : table)
        EXPECT_EQ(std::filesystem::exists(folder / name), !removed) << name;
    EXPECT_EQ(gone.size(), 5u);
    EXPECT_TRUE(std::filesystem::is_directory(folder / (".dir." + ended + "-1.tmp")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / (".link." + ended + "-1.tmp")));
    EXPECT_TRUE(AtomicFile::removeInterruptedWrites(folder / "missing").empty());
}

TEST(AtomicFile, ReplacesALinkItselfAndNotTheFileItPointsTo) {
    TemporaryFolder folder;
    writeFile(folder / "elsewhere", "untouched");
    std::filesystem::create_symlink(folder / "elsewhere", folder / "link");
    // The new file is moved over the name, which drops the link and never opens its target.
    ASSERT_TRUE(AtomicFile::replace(folder / "link", "new"));
    EXPECT_EQ(readFile(folder / "elsewhere"), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "link"));
    EXPECT_EQ(readFile(folder / "link"), "new");
}

TEST(AtomicFile, AFolderThatCannotHoldTheFileFailsAfterTheWholeSchedule) {
    TemporaryFolder folder;
    writeFile(folder / "plain", "a file, not a folder");
    const auto started = std::chrono::steady_clock::now();
    // The parent is a regular file, so no attempt can succeed, yet the error is retried like any
    // other. This test therefore really waits out the 2125 ms.
    const auto result = AtomicFile::replace(folder / "plain" / "node.json", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::not_a_directory);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2125ms);
    EXPECT_EQ(readFile(folder / "plain"), "a file, not a folder");
}

TEST(AtomicFile, ReadersAndRacingWritersOnlyEverSeeWholeContents) {
    TemporaryFolder folder;
    const auto file = folder / "state.json";
    // The two contents differ in both letter and length, so a cut or mixed file equals neither.
    const std::string first(64 * 1024, 'a'), second(48 * 1024, 'b');
    ASSERT_TRUE(AtomicFile::replace(file, first));

    std::atomic<bool> writing{true};
    std::thread reader([&] {
        while (writing) {
            const auto seen = readFile(file);
            // A failed ASSERT returns from this lambda alone: the reader stops while the writers
            // run on.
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
    // Cleared only after both writers are joined, so the reader covers the whole race and its loop
    // can end.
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

    // The fixed seed repeats the same delays on each run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 random(12345);
    bool sawNew = false;
    for (int round = 0; round < 40; ++round) {
        // The child says when its first replace is done, so that a slow start (sanitizers,
        // a loaded machine) does not leave every kill landing before any write.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit, or it would go on to run the parent's test code and
        // destructors.
        if (child == 0) {
            ::close(started[0]);
            // Even writes store the new content, the first included. The count is high enough to
            // outlast the longest delay, yet it ends a child whose parent died.
            for (int write = 0; write < 100000; ++write) {
                (void)AtomicFile::replaceOnce(file, write % 2 == 0 ? after : before);
                if (write == 0)
                    (void)!::write(started[1], "s", 1);
            }
            ::_exit(0);
        }
        ::close(started[1]);
        char signal = 0;
        // The parent has closed its own writing end, so a child that dies early gives end of file
        // here instead of a wait without end.
        ASSERT_EQ(::read(started[0], &signal, 1), 1) << "the child ended before its first replace";
        ::close(started[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(2, 40)(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting makes sure the child is gone before the file is read, and frees its process
        // number so that the sweep below sees it as ended.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

        const auto seen = readFile(file);
        ASSERT_TRUE(seen == before || seen == after) << "round " << round << ": " << seen.size() << " bytes";
        sawNew = sawNew || seen == after;
    }
    // Without this, rounds that only ever saw the old content would pass and prove nothing.
    EXPECT_TRUE(sawNew) << "the child never finished a single replace";

    // Whatever temporary files the kills left behind go at the next start, and only they.
    const auto left = entriesIn(folder.path()) - 1;
    EXPECT_EQ(AtomicFile::removeInterruptedWrites(folder.path()).size(), left);
    EXPECT_EQ(entriesIn(folder.path()), 1u);
    EXPECT_TRUE(readFile(file) == before || readFile(file) == after);
}

TEST(Folder, CreatesMissingParentsOwnerOnlyWhateverTheMask) {
    // 0277 also takes the owner's write bit: mkdir with 0700 alone would leave 0500, and b could
    // not be made inside a. Each level needs its mode set before the next is created.
    for (const mode_t umask : {mode_t{000}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        UmaskScope mask(umask);
        TemporaryFolder folder;
        ASSERT_TRUE(Folder::create(folder / "a/b/c"));
        EXPECT_EQ(modeOf(folder / "a"), 0700u);
        EXPECT_EQ(modeOf(folder / "a/b/c"), 0700u);
        ASSERT_TRUE(Folder::create(folder / "a/b/c"));
        ASSERT_TRUE(Folder::create(folder / "open/", FileAccess::ordinary));
        EXPECT_EQ(modeOf(folder / "open"), 0777u & ~umask);
        // A folder that exists keeps its mode.
        ASSERT_EQ(::chmod((folder / "open").c_str(), 0750), 0);
        ASSERT_TRUE(Folder::create(folder / "open"));
        EXPECT_EQ(modeOf(folder / "open"), 0750u);
    }
}

TEST(Folder, RefusesAFileInThePath) {
    TemporaryFolder folder;
    writeFile(folder / "file", "x");
    // mkdir itself would only say that the name exists; the caller learns that what exists is no
    // folder.
    EXPECT_EQ(Folder::create(folder / "file").error(), std::errc::not_a_directory);
    const auto below = Folder::create(folder / "file/below");
    EXPECT_EQ(below.error(), std::errc::not_a_directory);
    EXPECT_EQ(below.error().operation, "mkdir(" + (folder / "file/below").string() + ")");
}

} // namespace vantle::AtomicFileTests
