/*
 * Checks that the machine's IPv4 list contains the loopback address and that each entry is a plain
 * dotted address.
 */
#include "Platform/MachineAddresses.h"

#include <algorithm>
#include <charconv>
#include <gtest/gtest.h>

namespace vantle::MachineAddressesTests {

namespace {

// Four decimal numbers of 0 to 255 joined by dots, nothing else.
bool isDotted(const std::string& address) {
    const char* at = address.data();
    const char* end = at + address.size();
    for (int part = 0; part < 4; ++part) {
        // The end is tested before the character is read; the same condition steps past the dot.
        if (part > 0 && (at == end || *at++ != '.'))
            return false;
        unsigned value = 256;
        const auto [next, error] = std::from_chars(at, end, value);
        // The length limit refuses padded numbers such as "0001", whose value alone would pass.
        if (error != std::errc() || value > 255 || next - at > 3)
            return false;
        at = next;
    }
    return at == end;
}

} // namespace

TEST(MachineAddresses, ListsTheLoopbackAddressAmongDottedOnes) {
    const auto addresses = MachineAddresses::ipv4();
    EXPECT_NE(std::ranges::find(addresses, "127.0.0.1"), addresses.end());
    for (const std::string& address : addresses)
        EXPECT_TRUE(isDotted(address)) << address;
}

} // namespace vantle::MachineAddressesTests
