/*
 * Checks the admin gate on its own, without a server: from a peer address, the request headers and
 * the secret, it must say yes only to a peer on this machine that sends exactly the secret.
 */
#include "Platform/MachineAddresses.h"
#include "VantleNodeKit/Node/Server/AdminAccess.h"

#include <gtest/gtest.h>

namespace vantle::AdminAccessTests {

TEST(AdminAccess, NeedsAPeerOnThisMachineAndTheSecretInItsHeader) {
    const std::string secret(64, 'a');
    struct Case {
        std::optional<std::string> peer;
        std::optional<std::string> header;
        bool allowed;
    };
    std::vector<Case> cases{
        {"127.0.0.1", secret, true},
        {"127.8.9.10", secret, true},
        // Documentation addresses: never this machine's.
        {"192.0.2.7", secret, false},
        {"198.51.100.1", secret, false},
        {"10.127.0.1", secret, false},
        {std::nullopt, secret, false},
        {"127.0.0.1", std::nullopt, false},
        {"127.0.0.1", "", false},
        {"127.0.0.1", secret + " ", false},
        {"127.0.0.1", std::string(64, 'b'), false},
    };
    // A program of this machine that calls the node on the one address it listens on comes from it.
    for (const std::string& own : MachineAddresses::ipv4()) {
        // Each own address is tried with the right and a wrong secret, since being local is not
        // enough by itself.
        cases.push_back({own, secret, true});
        cases.push_back({own, std::string(64, 'b'), false});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer.value_or("(none)") + " " + c.header.value_or("(none)"));
        HTTPServerRequest::Fields headers;
        // Without a value the field is left out entirely, which is a different case from sending
        // it empty.
        if (c.header)
            headers.emplace(AdminAccess::header, *c.header);
        EXPECT_EQ(AdminAccess::allows(c.peer, headers, secret), c.allowed);
    }
}

} // namespace vantle::AdminAccessTests
