/*
 * Checks on Windows that a process's path is the same by its id as by its module, and how a
 * sibling's path is formed.
 */
#include "Platform/ExecutablePath.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vantle::ExecutablePathWindowsTests {

TEST(ExecutablePathWindows, ThisProcessIsFoundByItsIdAsByItsModule) {
    const auto current = ExecutablePath::current();
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->ends_with(".exe")) << *current;
    EXPECT_EQ(ExecutablePath::of(ProcessID(static_cast<std::int32_t>(GetCurrentProcessId()))), current);
    EXPECT_EQ(ExecutablePath::of(ProcessID(0)), std::nullopt);
}

TEST(ExecutablePathWindows, SiblingsFollowEitherSlash) {
    EXPECT_EQ(ExecutablePath::sibling("vantle-nodew.exe", "C:\\a b\\vantle-node.exe"), "C:\\a b\\vantle-nodew.exe");
    // The text up to the last slash of either kind is kept unchanged, so an empty name leaves the
    // folder with its slash.
    EXPECT_EQ(ExecutablePath::sibling("x.exe", "C:/a\\b/vantle-node.exe"), "C:/a\\b/x.exe");
    EXPECT_EQ(ExecutablePath::sibling("", "C:\\app\\vantle-node.exe"), "C:\\app\\");
}

} // namespace vantle::ExecutablePathWindowsTests
