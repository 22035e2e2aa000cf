#include "Platform/MachineAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace vantle {

TEST(MachineAddresses, ListsTheLoopbackAddressAmongDottedOnes) {
    const auto addresses = MachineAddresses::ipv4();
    EXPECT_NE(std::ranges::find(addresses, "127.0.0.1"), addresses.end());
    for (const std::string& address : addresses) {
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    }
}

} // namespace vantle
