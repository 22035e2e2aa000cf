/*
 * Checks that the running program can find its own path and that a sibling's path is formed by
 * replacing the last part of a given one.
 */
#include "Platform/ExecutablePath.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace vantle::ExecutablePathTests {

TEST(ExecutablePath, CurrentIsThisTestProgram) {
    const auto path = ExecutablePath::current();
    ASSERT_TRUE(path);
    // "PlatformTests.exe" on Windows.
    EXPECT_EQ(std::filesystem::path(*path).stem(), "PlatformTests") << *path;
}

TEST(ExecutablePath, SiblingIsInTheFolderOfThePath) {
    EXPECT_EQ(ExecutablePath::sibling("vantle-nodew", "/opt/a b/vantle-node"), "/opt/a b/vantle-nodew");
    // Without a folder in the path, the sibling stays a bare name and gains no separator.
    EXPECT_EQ(ExecutablePath::sibling("vantle-nodew", "vantle-node"), "vantle-nodew");
    EXPECT_EQ(ExecutablePath::sibling("x", "/vantle-node"), "/x");
}

} // namespace vantle::ExecutablePathTests
