#include "VantleNodeKit/Node/Server/AdminAccess.h"

#include <gtest/gtest.h>

namespace vantle {

TEST(AdminAccess, NeedsALoopbackPeerAndTheSecretInItsHeader) {
    const std::string secret(64, 'a');
    struct Case {
        std::optional<std::string> peer;
        std::optional<std::string> header;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"127.0.0.1", secret, true},
        {"127.8.9.10", secret, true},
        {"192.168.0.2", secret, false},
        {"10.127.0.1", secret, false},
        {std::nullopt, secret, false},
        {"127.0.0.1", std::nullopt, false},
        {"127.0.0.1", "", false},
        {"127.0.0.1", secret + " ", false},
        {"127.0.0.1", std::string(64, 'b'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer.value_or("(none)") + " " + c.header.value_or("(none)"));
        HTTPServerRequest::Fields headers;
        if (c.header)
            headers.emplace(AdminAccess::header, *c.header);
        EXPECT_EQ(AdminAccess::allows(c.peer, headers, secret), c.allowed);
    }
}

} // namespace vantle
