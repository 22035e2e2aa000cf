#include "VantleNodeKit/Net/Ports/ProcNetTCP.h"

#include <bit>
#include <gtest/gtest.h>

namespace vantle::ProcNetTCPTests {

// The rows below are written as the kernel of a little-endian machine prints them.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr const char* heading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

// A row with the kernel's spacing: slot, local address, remote address, state, then the inode.
std::string row(const std::string& local, const std::string& state, const std::string& inode,
                const std::string& slot = "0:") {
    return "   " + slot + " " + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000  1000  0 " + inode + " 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

TEST(ProcNetTCP, ListeningRowsOfBothFamiliesGiveTheirAddressPortAndInode) {
    const struct {
        std::string local;
        ProcNetTCP::Listener listener;
    } cases[] = {
        {"0100007F:1F90", {"127.0.0.1", 8080, 41}},
        {"00000000:0016", {"0.0.0.0", 22, 41}},
        {"0A00A8C0:FFFF", {"192.168.0.10", 65535, 41}},
        {"00000000000000000000000001000000:0BB8", {"::1", 3000, 41}},
        {"00000000000000000000000000000000:0050", {"::", 80, 41}},
        {"0000000000000000FFFF00000100007F:1F90", {"::ffff:127.0.0.1", 8080, 41}},
        {"000080FE000000000000000001000000:0001", {"fe80::1", 1, 41}},
        {"0100007f:1f90", {"127.0.0.1", 8080, 41}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(ProcNetTCP::listeners(heading + row(each.local, "0A", "41")),
                  std::vector<ProcNetTCP::Listener>{each.listener})
            << each.local;
}

TEST(ProcNetTCP, OnlyWellFormedListeningRowsCount) {
    const std::string good = row("0100007F:1F90", "0A", "77");
    const std::string passedOver[] = {
        row("0100007F:1F90", "01", "77"),                        // established
        row("0100007F:1F90", "06", "0"),                         // time wait
        row("0100007F:1F90", "A", "77"),                         // state not two digits
        row("0100007G:1F90", "0A", "77"),                        // not hexadecimal
        row("+100007F:1F90", "0A", "77"),                        // a sign is no digit
        row("100007F:1F90", "0A", "77"),                         // seven digits
        row("0100007F0:1F90", "0A", "77"),                       // nine digits
        row("0000000000000000000000000100000:0050", "0A", "77"), // 31 digits
        row("0100007F:1F9", "0A", "77"),                         // three-digit port
        row("0100007F:-1F9", "0A", "77"),                        // signed port
        row("0100007F1F90", "0A", "77"),                         // no colon
        row("0100007F:1F90", "0A", "x7"),                        // inode not a number
        row("0100007F:1F90", "0A", "99999999999999999999999"),   // inode past 64 bits
        row("0100007F:1F90", "0A", "77", "x:"),                  // slot not a number
        row("0100007F:1F90", "0A", "77", "0"),                   // slot without its colon
        "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  0\n", // cut short
        "\n",
        std::string("\0 \0\n", 4),
    };
    for (const auto& bad : passedOver)
        EXPECT_EQ(ProcNetTCP::listeners(heading + bad + good).size(), 1u) << bad;
    EXPECT_TRUE(ProcNetTCP::listeners("").empty());
    EXPECT_TRUE(ProcNetTCP::listeners(heading).empty());
}

TEST(ProcNetTCP, RowsKeepTheirOrderWhateverTheLineEndings) {
    std::string table = heading + row("0100007F:1F90", "0A", "1") + row("00000000:0016", "0A", "2", "1:");
    table.insert(table.find('\n'), "\r");
    table.pop_back(); // the last row without its line feed
    const auto found = ProcNetTCP::listeners(table);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (ProcNetTCP::Listener{"127.0.0.1", 8080, 1}));
    EXPECT_EQ(found[1], (ProcNetTCP::Listener{"0.0.0.0", 22, 2}));
}

} // namespace vantle::ProcNetTCPTests
