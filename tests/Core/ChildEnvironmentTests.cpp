/*
 * Checks how ChildEnvironment::merged joins a terminal's list of NAME=value entries with a child's
 * map into one sorted list without duplicate names.
 */
#include "Core/ChildEnvironment.h"

#include <gtest/gtest.h>

namespace vantle::ChildEnvironmentTests {

namespace {

using Entries = std::vector<std::string>;

TEST(ChildEnvironment, ChildWinsExceptForTheTerminalsOwnKeys) {
    const Entries terminal{"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=en_US.UTF-8",
                           "HOME=/terminal"};
    const std::map<std::string, std::string> child{
        {"TERM", "dumb"}, {"HOME", "/home/me"}, {"VANTLE_TOKEN", "secret"}, {"PATH", "/usr/bin"}};
    // HOME comes from the child, but TERM=xterm-256color beats the child's dumb.
    EXPECT_EQ(ChildEnvironment::merged(terminal, child),
              (Entries{"COLORTERM=truecolor", "HOME=/home/me", "LANG=en_US.UTF-8", "PATH=/usr/bin",
                       "TERM=xterm-256color", "VANTLE_TOKEN=secret"}));
}

TEST(ChildEnvironment, ReadsEntriesAtTheirFirstEquals) {
    // An entry without "=" or with an empty name is dropped, an empty value is kept, and the later
    // TWICE wins.
    const Entries terminal{"A=b=c", "NOEQUALS", "=leading", "EMPTY=", "TWICE=1", "TWICE=2"};
    EXPECT_EQ(ChildEnvironment::merged(terminal, {}), (Entries{"A=b=c", "EMPTY=", "TWICE=2"}));
}

TEST(ChildEnvironment, KeepsTheChildsTermWhenTheTerminalHasNone) {
    EXPECT_EQ(ChildEnvironment::merged({"LANG=C"}, {{"TERM", "vt100"}}), (Entries{"LANG=C", "TERM=vt100"}));
    EXPECT_TRUE(ChildEnvironment::merged({}, {}).empty());
}

TEST(ChildEnvironment, SortsWholeEntries) {
    // "0" (0x30) sorts before "=" (0x3D), so A0=2 precedes A=1 although the name A sorts before
    // A0.
    EXPECT_EQ(ChildEnvironment::merged({"A=1"}, {{"A0", "2"}, {"B", "3"}}), (Entries{"A0=2", "A=1", "B=3"}));
}

} // namespace

} // namespace vantle::ChildEnvironmentTests
