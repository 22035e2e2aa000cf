/*
 * Follows one data folder through creating, reloading, damaging and replacing its secret, so each
 * step depends on the file the step before left. Loading alone must not create a secret, and
 * matching must refuse a shortened or empty candidate.
 */
#include "VantleNodeKit/Node/AdminSecret.h"

#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle::AdminSecretTests {

TEST(AdminSecret, IsKeptWhenWholeAndReplacedOtherwise) {
    test::TemporaryFolder folder;
    const auto data = folder / "data";
    const std::string created = AdminSecret::loadOrCreate(data).value();
    EXPECT_EQ(created.size(), 64u);
    EXPECT_EQ(created.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(test::modeOf(data / AdminSecret::fileName), 0600u);
    EXPECT_EQ(AdminSecret::loadOrCreate(data).value(), created);

    // A newline at the end still counts as whole: the same secret comes back without it.
    test::writeFile(data / AdminSecret::fileName, created + "\n");
    EXPECT_EQ(AdminSecret::loadOrCreate(data).value(), created);
    // Dropping the first character leaves 63 of 64, which is no longer whole.
    test::writeFile(data / AdminSecret::fileName, created.substr(1));
    const std::string replaced = AdminSecret::loadOrCreate(data).value();
    EXPECT_NE(replaced, created);
    EXPECT_EQ(AdminSecret::load(data), replaced);
    EXPECT_EQ(AdminSecret::load(folder / "missing"), std::nullopt);

    EXPECT_TRUE(AdminSecret::matches(replaced, replaced));
    EXPECT_FALSE(AdminSecret::matches(replaced.substr(1), replaced));
    EXPECT_FALSE(AdminSecret::matches("", replaced));
}

} // namespace vantle::AdminSecretTests
