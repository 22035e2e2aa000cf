/*
 * Tests the list of listening ports offered to devices, from the kernel's tables to the filtered
 * result. ProcListeners reads raw entries from a proc folder, and ListeningPorts::visible picks
 * one entry per port, drops what must not be offered and sorts the rest. Most tests feed visible()
 * with entries made by hand; one builds a small proc tree, and the last looks for real sockets on
 * the running system.
 */
#include "Platform/Socket.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/Ports/ListeningPorts.h"
#include "VantleNodeKit/Net/Ports/ProcListeners.h"
#include "VantleNodeKit/Transport/PeerProcess.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace vantle::ListeningPortsTests {

namespace {

using Entry = ListeningPorts::Entry;

// Lets the tests write entries as plain brace lists and leave out the excluded processes.
std::vector<WireListeningPort> visible(const std::vector<Entry>& entries,
                                       const std::set<std::int32_t>& excluded = {}) {
    return ListeningPorts::visible(entries, excluded);
}

// Points into the given vector, so the result is valid only as long as that vector; null if the
// port is not listed.
const WireListeningPort* portIn(const std::vector<WireListeningPort>& ports, int port) {
    const auto found = std::ranges::find(ports, port, &WireListeningPort::port);
    return found == ports.end() ? nullptr : &*found;
}

} // namespace

TEST(ListeningPorts, ThePreferredAddressOfAPortWinsAndTheEarlierOnATie) {
    // One process listening on both address families gives a single entry, with the IPv4 address
    // preferred although it comes second.
    EXPECT_EQ(visible({{"::", 8080, 7, "node"}, {"0.0.0.0", 8080, 7, "node"}}),
              (std::vector<WireListeningPort>{{8080, "node", "0.0.0.0"}}));
    // Equal addresses are no reason to replace an entry, so the first one stays.
    EXPECT_EQ(visible({{"127.0.0.1", 5000, 1, "first"}, {"127.0.0.1", 5000, 2, "second"}}),
              (std::vector<WireListeningPort>{{5000, "first", "127.0.0.1"}}));
    EXPECT_EQ(visible({{"::", 9000, 1, "a"},
                       {"::1", 9000, 2, "b"},
                       {"0.0.0.0", 9000, 3, "c"},
                       {"127.0.0.1", 9000, 4, "d"},
                       {"::", 9000, 5, "e"}}),
              (std::vector<WireListeningPort>{{9000, "d", "127.0.0.1"}}));
}

TEST(ListeningPorts, OnlyLoopbackAndAllInterfaceAddressesAreOffered) {
    EXPECT_TRUE(visible({{"192.168.0.10", 8080, 1, "web"},
                         {"::ffff:127.0.0.1", 8081, 1, "web"},
                         {"127.0.0.2", 8082, 1, "web"},
                         {"fe80::1", 8083, 1, "web"},
                         {"", 8084, 1, "web"}})
                    .empty());
}

TEST(ListeningPorts, SystemPortsButSSHAndPortsOutOfRangeAreLeftOut) {
    // Below 1024 only port 22 is kept, so 1023 is out and 1024 is in. At the other end 65535 is
    // the last valid port. Zero, 65536 and a negative number are dropped rather than wrapped into
    // range.
    EXPECT_EQ(visible({{"0.0.0.0", 22, 1, "sshd"},
                       {"0.0.0.0", 80, 2, "nginx"},
                       {"0.0.0.0", 3000, 3, "node"},
                       {"0.0.0.0", 1023, 4, "x"},
                       {"0.0.0.0", 1024, 5, "y"},
                       {"0.0.0.0", 0, 6, "z"},
                       {"0.0.0.0", 65535, 7, "top"},
                       {"0.0.0.0", 65536, 8, "over"},
                       {"0.0.0.0", -22, 9, "neg"}}),
              (std::vector<WireListeningPort>{{22, "sshd", "0.0.0.0"},
                                              {1024, "y", "0.0.0.0"},
                                              {3000, "node", "0.0.0.0"},
                                              {65535, "top", "0.0.0.0"}}));
}

TEST(ListeningPorts, TheNodesOwnProcessesAreNeverOffered) {
    // The flag says whether the port is offered. Names are compared without regard to case and
    // after removing one ".exe", so "vantle-node.exe.exe" still ends in ".exe" and does not match.
    // The whole name has to match: "vantle-nodes" and "vantle" are ordinary programs.
    const std::pair<std::string, bool> names[] = {
        {"vantle-node", false},
        {"VANTLE-NODE", false},
        {"Vantle-Node.EXE", false},
        {"vantle-nodew", false},
        {"vantle-nodew.exe", false},
        {"vantle-net", false},
        {"Vantle-Net.exe", false},
        {"vantle-node.exe.exe", true},
        {"vantle-nodes", true},
        {"vantle", true},
        {"", true},
        {"Python3", true},
    };
    for (const auto& [name, offered] : names) {
        // No process is excluded here, so the name alone decides.
        const auto ports = visible({{"127.0.0.1", 4000, 10, name}});
        EXPECT_EQ(ports.size(), offered ? 1u : 0u) << name;
        if (offered) {
            // The lower-casing is for the comparison only; "Python3" keeps its capital.
            EXPECT_EQ(ports[0].process, name) << "the name as printed";
        }
    }
}

TEST(ListeningPorts, ExcludedProcessesAreLeftOutAndUnownedSocketsKept) {
    // Exclusion comes before the choice of address: on port 4000 the loopback entry of process 10
    // would win, but it is excluded, so the entry on all interfaces shows. A socket without a
    // known owner stays, with an empty name, and the excluded 99 matches nothing.
    EXPECT_EQ(visible({{"127.0.0.1", 4000, 10, "mine"},
                       {"127.0.0.1", 4001, std::nullopt, ""},
                       {"127.0.0.1", 4002, 11, "other"},
                       {"0.0.0.0", 4000, 12, "shadowed"}},
                      {10, 99}),
              (std::vector<WireListeningPort>{
                  {4000, "shadowed", "0.0.0.0"}, {4001, "", "127.0.0.1"}, {4002, "other", "127.0.0.1"}}));
}

TEST(ListeningPorts, TheListIsSortedByPort) {
    // Sorted as numbers: as text, 5432 would still follow 22, but the input order 9000, 22, 5432
    // must not survive.
    EXPECT_EQ(
        visible({{"0.0.0.0", 9000, 1, "c"}, {"0.0.0.0", 22, 2, "a"}, {"::", 5432, 3, "b"}}),
        (std::vector<WireListeningPort>{{22, "a", "0.0.0.0"}, {5432, "b", "::"}, {9000, "c", "0.0.0.0"}}));
}

// A machine laid out as the kernel shows it, with both socket tables and one process.
TEST(ListeningPorts, ReadsBothTablesAndNamesTheOwners) {
    test::TemporaryFolder proc;
    std::filesystem::create_directories(proc / "net");
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    test::writeFile(
        proc / "net/tcp",
        heading +
            "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 501 1\n"
            "   1: 00000000:0050 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 502 1\n"
            "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000 0 503 1\n");
    // 0BB8 is port 3000 on all IPv6 interfaces. No process below holds inode 504, so its owner
    // stays unknown.
    test::writeFile(proc / "net/tcp6", heading + "   0: 00000000000000000000000000000000:0BB8 "
                                                 "00000000000000000000000000000000:0000 0A 00000000:00000000 "
                                                 "00:00000000 00000000  1000 0 504 1\n");
    std::filesystem::create_directories(proc / "77/fd");
    // The kernel ends this file with a newline, which must not become part of the process name.
    test::writeFile(proc / "77/comm", "python3\n");
    // The link's text, not its target, ties inode 501 to process 77; the target does not exist.
    std::filesystem::create_symlink("socket:[501]", proc / "77/fd/3");
    std::filesystem::create_symlink("socket:[502]", proc / "77/fd/4");

    // Reads and filters in one go, handing a reading failure on unchanged so the test can look at
    // its message.
    const auto offered = [&](const std::set<std::int32_t>& excluded)
        -> std::expected<std::vector<WireListeningPort>, Failure> {
        const auto entries = ProcListeners::read(proc.path());
        if (!entries)
            return std::unexpected(entries.error());
        return ListeningPorts::visible(*entries, excluded);
    };
    EXPECT_EQ(offered({}),
              (std::vector<WireListeningPort>{{3000, "", "::"}, {8080, "python3", "127.0.0.1"}}));
    // Excluding the owner removes port 8080, while the port without an owner remains.
    EXPECT_EQ(offered({77}), (std::vector<WireListeningPort>{{3000, "", "::"}}));

    // A missing IPv6 table is taken as a machine without IPv6, not as a failure.
    std::filesystem::remove(proc / "net/tcp6"); // IPv6 switched off
    EXPECT_EQ(offered({}), (std::vector<WireListeningPort>{{8080, "python3", "127.0.0.1"}}));

    // Now neither table is left, and that is an error rather than an empty list.
    std::filesystem::remove(proc / "net/tcp");
    const auto unreadable = offered({});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message, "열린 포트 목록을 읽지 못했어요");
}

TEST(ListeningPorts, FindsRealListenersWithTheirOwningProcess) {
    // Another program listening on a port the system chose; it tells its pid and port, then waits.
    PeerProcess python({"/usr/bin/python3", "-c",
                        "import os, socket, sys\n"
                        "s = socket.socket()\n"
                        "s.bind(('127.0.0.1', 0))\n"
                        "s.listen()\n"
                        "print(os.getpid(), s.getsockname()[1], flush=True)\n"
                        "sys.stdin.read()\n"});
    // The script prints after listen(), so once this line has arrived its socket is already in the
    // kernel's table.
    const auto announced = python.readLine(20);
    ASSERT_TRUE(announced);
    std::int32_t pythonPID = 0;
    int pythonPort = 0;
    std::istringstream(*announced) >> pythonPID >> pythonPort;
    // Also catches a line that did not parse. A port below 1024 would be left out of the list and
    // make the checks below fail.
    ASSERT_GT(pythonPort, 1023);

    // Held until the end of the test, so the port is still open when the second list is read.
    const auto own = Socket::listen("127.0.0.1", 0, 4);
    // Asks the kernel for the name, because it keeps only the first 15 characters of a program's
    // name. The last character removed is the newline.
    const std::string ownName = [] {
        auto name = test::readFile("/proc/self/comm");
        name.pop_back();
        return name;
    }();

    // Nothing is excluded, so this test's own listener has to appear as well.
    const auto all = ListeningPorts::current({});
    ASSERT_TRUE(all);
    const auto* theirs = portIn(*all, pythonPort);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(*theirs, (WireListeningPort{pythonPort, "python3", "127.0.0.1"}));
    const auto* ours = portIn(*all, own->localPort());
    ASSERT_TRUE(ours);
    EXPECT_EQ(*ours, (WireListeningPort{own->localPort(), ownName, "127.0.0.1"}));

    // Both sockets are still listening, so their absence can come only from excluding the two
    // processes.
    const auto others = ListeningPorts::current({::getpid(), pythonPID});
    ASSERT_TRUE(others);
    EXPECT_FALSE(portIn(*others, pythonPort));
    EXPECT_FALSE(portIn(*others, own->localPort()));
}

} // namespace vantle::ListeningPortsTests
