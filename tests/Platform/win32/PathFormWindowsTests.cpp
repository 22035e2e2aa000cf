/*
 * Checks on Windows which paths count as absolute, how roots are written, how paths compare and
 * which fixed drives are listed.
 */
#include "Platform/PathForm.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace vantle {

TEST(PathFormWindows, PathsBeginWithADriveAndCompareRegardlessOfCase) {
    EXPECT_TRUE(PathForm::isAbsolute("c:\\Users"));
    EXPECT_FALSE(PathForm::isAbsolute("/home"));
    // The drive letter goes to upper case in a root but to lower case in the comparable form,
    // which also lowers Ä to ä.
    EXPECT_EQ(PathForm::root("c:\\"), "C:/");
    EXPECT_EQ(PathForm::comparable("C:/Users/ÄB/작업"), "c:/users/äb/작업");
}

// Wine gives its prefix's drive_c as the fixed drive C:.
TEST(PathFormWindows, FixedRootsHoldTheSystemDrive) {
    const auto roots = PathForm::fixedRoots();
    EXPECT_NE(std::ranges::find(roots, "C:\\"), roots.end());
    EXPECT_TRUE(std::ranges::is_sorted(roots));
}

} // namespace vantle
