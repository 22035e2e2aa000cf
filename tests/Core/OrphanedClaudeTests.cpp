/*
 * Checks how claude processes left behind by a vanished node are picked out of a process listing.
 * The parser gets the listing as text and a callback that tells whether a node still runs, so most
 * cases need no real process. A second test starts a real child and looks for it in the listing of
 * the machine.
 */
#include "Core/OrphanedClaude.h"
#include "Platform/Process.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vantle::OrphanedClaudeTests {
namespace {

using Pids = std::vector<std::int32_t>;

TEST(OrphanedClaude, FindsClaudeOfNodesThatAreGone) {
    // Node 4312 is gone, node 77 still runs.
    const auto isRunning = [](ProcessID node) { return node == ProcessID(77); };
    struct Case {
        const char* line;
        Pids expected;
    };
    // A line holds pid, parent pid and command. It counts when the parent is exactly 1 and the
    // --settings path names a node that is gone. Lines that do not parse are skipped: 4294967296
    // is 2^32 and does not fit a 32-bit pid, and "01" is not accepted as 1.
    const std::vector<Case> cases{
        {"501 1 claude --settings /tmp/vantle-hooks-4312/settings.json", {501}},
        {"   502     1    /usr/bin/claude --resume x --settings /run/user/1000/vantle-hooks-4312-9f2c/s.json",
         {502}},
        {"503\t1\tclaude --settings /tmp/vantle-hooks-4312/s.json", {503}},
        {"504 1 claude --settings /tmp/vantle-hooks-77/settings.json", {}},
        {"505 900 claude --settings /tmp/vantle-hooks-4312/settings.json", {}},
        {"506 1 claude /tmp/vantle-hooks-4312/settings.json", {}},
        {"507 1 claude --settings /tmp/vantle-hooks-/settings.json", {}},
        {"508 1 claude --settings /tmp/vantle-hooks-99999999999/settings.json", {}},
        {"4294967296 1 claude --settings /tmp/vantle-hooks-4312/s.json", {}},
        {"x509 1 claude --settings /tmp/vantle-hooks-4312/s.json", {}},
        {"510 1", {}},
        {"511 01 claude --settings /tmp/vantle-hooks-4312/s.json", {}},
        {"", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        EXPECT_EQ(OrphanedClaude::pids(test.line, isRunning), test.expected);
    }
    // An empty line between entries does no harm, and the program name is not looked at: "x" is
    // reported too.
    EXPECT_EQ(
        OrphanedClaude::pids(
            "12 1 claude --settings /t/vantle-hooks-5/s\n\n13 1 x --settings vantle-hooks-6\n", isRunning),
        (Pids{12, 13}));
}

TEST(OrphanedClaude, ListsThisMachinesProcessesFromProc) {
    // The shell takes the words after the command string as its own parameters, so they appear in
    // its command line without affecting the sleep.
    auto child =
        Process::start({"/bin/sh", {"-c", "sleep 5", "ignored", "--settings", "/tmp/vantle-hooks-7/s.json"}});
    ASSERT_TRUE(child);
    const std::string listing = OrphanedClaude::processListing();
    const std::string line = (*child)->pid().text() + " " + std::to_string(getpid()) +
                             " /bin/sh -c sleep 5 ignored --settings /tmp/vantle-hooks-7/s.json\n";
    // The newline put in front makes the match start at the beginning of a line.
    EXPECT_NE(listing.find("\n" + line), std::string::npos) << listing;
    // Its parent is this process, not init.
    const Pids orphans = OrphanedClaude::pids(listing, [](ProcessID) { return false; });
    // The callback calls every node gone, so the parent pid alone must keep the child out. Other
    // orphans on the machine may be listed, hence the count of one pid.
    EXPECT_EQ(std::ranges::count(orphans, (*child)->pid().value()), 0);
}

} // namespace
} // namespace vantle::OrphanedClaudeTests
