/*
 * Covers the search for the process behind a socket, first the parsing of a descriptor link into
 * an inode and then the walk over a process table. The table is a temporary folder passed in place
 * of the system's own, so processes, names and links are whatever a test lays down.
 */
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/Ports/SocketOwners.h"

#include <gtest/gtest.h>

namespace vantle::SocketOwnersTests {

TEST(SocketOwners, OnlySocketLinksNameAnInode) {
    // The largest 64-bit value is accepted and the next one is refused, not wrapped round. The
    // form must fill the whole link, so a path that merely ends in it does not count.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {"socket:[123]", 123},
        {"socket:[0]", 0},
        {"socket:[18446744073709551615]", 18446744073709551615u},
        {"socket:[18446744073709551616]", std::nullopt},
        {"socket:[]", std::nullopt},
        {"socket:[12a]", std::nullopt},
        {"socket:[-1]", std::nullopt},
        {"socket:[123", std::nullopt},
        {"socket:123]", std::nullopt},
        {"pipe:[123]", std::nullopt},
        {"anon_inode:[eventpoll]", std::nullopt},
        {"/home/ann/socket:[123]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [link, inode] : cases)
        EXPECT_EQ(SocketOwners::socketInode(link), inode) << link;
}

// A process table laid out as the kernel shows it: numbered folders with a command name and
// descriptor links.
class SocketOwnersTable : public ::testing::Test {
protected:
    // The links may point at targets that do not exist; only their text matters. Without a name no
    // comm file is written.
    void process(const std::string& pid, const std::optional<std::string>& name,
                 const std::map<std::string, std::string>& descriptors) {
        std::filesystem::create_directories(table / pid / "fd");
        if (name)
            test::writeFile(table / pid / "comm", *name + "\n");
        for (const auto& [number, link] : descriptors)
            std::filesystem::create_symlink(link, table / pid / "fd" / number);
    }

    test::TemporaryFolder table;
};

TEST_F(SocketOwnersTable, EachSocketGoesToTheLowestProcessThatHoldsIt) {
    // Sockets 555 is held by 100 and by 20 and goes to 20. The ids are compared as numbers, since
    // as text "100" would come first. Process 20 also has 777, but as a pipe, so that inode goes
    // to 100.
    process("100", "python3", {{"0", "/dev/null"}, {"3", "socket:[555]"}, {"4", "socket:[777]"}});
    process("20", "sshd", {{"5", "socket:[555]"}, {"6", "pipe:[777]"}});
    process("3000", std::nullopt, {{"7", "socket:[999]"}});
    process("self", "other", {{"8", "socket:[888]"}});
    std::filesystem::create_directories(table / "42"); // ended, or not ours to look into: no descriptors

    // 888 is held only under "self", which is not a numbered folder, and 1234 by nobody, so both
    // are absent from the result. 999 is kept with an empty name because its process has no comm
    // file.
    const auto owners = SocketOwners::find({555, 777, 888, 999, 1234}, table.path());
    EXPECT_EQ(owners, (std::map<std::uint64_t, SocketOwners::Owner>{
                          {555, {20, "sshd"}}, {777, {100, "python3"}}, {999, {3000, ""}}}));
}

TEST_F(SocketOwnersTable, NothingWantedOrNoTableFindsNothing) {
    process("100", "python3", {{"3", "socket:[555]"}});
    EXPECT_TRUE(SocketOwners::find({}, table.path()).empty());
    // A missing table gives an empty result, not an exception.
    EXPECT_TRUE(SocketOwners::find({555}, table / "missing").empty());
}

} // namespace vantle::SocketOwnersTests
