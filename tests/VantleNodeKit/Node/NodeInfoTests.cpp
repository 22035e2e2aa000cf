/*
 * Pins what a node reports about itself: the line naming its version, system and protocol, and its
 * list of features.
 */
#include "Support/PerSystem.h"
#include "VantleNodeKit/Node/NodeInfo.h"

#include <gtest/gtest.h>

namespace vantle::NodeInfoTests {

TEST(NodeInfo, VersionLineNamesVersionSystemAndProtocol) {
    EXPECT_EQ(NodeInfo::versionLine(), "vantle-node 1.3.0 (" + NodeInfo::os() + ", protocol 1)");
    EXPECT_EQ(NodeInfo::os(), (test::PerSystem<std::string>{"Linux", "Windows"}.here()));
}

// Vectors compare element by element, so a feature that is added, dropped or moved fails here.
TEST(NodeInfo, FeaturesInTheirFixedOrder) {
    const std::vector<std::string> expected{"shells",        "agentChat", "nodeSettings", "setupTerminal",
                                            "presence",      "appToken",  "import",       "screen",
                                            "machineShells", "account"};
    EXPECT_EQ(NodeInfo::features(), expected);
}

} // namespace vantle::NodeInfoTests
