/*
 * Pins that the environment passed in comes back unchanged, PATH included, and that the timeout is
 * five seconds.
 */
#include "VantleNodeKit/CommandLine/LoginPath.h"

#include <gtest/gtest.h>

namespace vantle::LoginPathTests {

TEST(LoginPath, TheEnvironmentHereIsAlreadyTheLoginOne) {
    const LoginPath::Environment environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/ann"}};
    EXPECT_EQ(LoginPath::environment(environment), environment);
    EXPECT_EQ(LoginPath::timeout, std::chrono::seconds(5));
}

} // namespace vantle::LoginPathTests
