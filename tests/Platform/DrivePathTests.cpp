/*
 * Checks from the text alone which paths DrivePath takes as absolute and which as a drive's root.
 * The two answers are independent, so each row states both.
 */
#include "Platform/DrivePath.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vantle::DrivePathTests {

TEST(DrivePath, AbsolutePathsAndDriveRootsTakeALetterAColonAndASeparator) {
    struct Case {
        std::string path;
        bool absolute;
        std::optional<std::string> root;
    };
    const Case cases[] = {
        {"C:/Users/a/x.png", true, std::nullopt},
        {"c:\\users\\A", true, std::nullopt},
        {"C:/", true, "C:/"},
        {"c:\\", true, "C:/"},
        {"z:/", true, "Z:/"},
        // The drive's current folder, not its root: no absolute path, though it names the root.
        {"c:", false, "C:/"},
        {"C:x", false, std::nullopt},
        {"C:x/y", false, std::nullopt},
        {"relative/path", false, std::nullopt},
        {"/from/a/separator", false, std::nullopt},
        {"\\\\server\\share\\file", false, std::nullopt},
        {"1:/", false, std::nullopt},
        {"\xEA\xB0\x80:/", false, std::nullopt},
        {"C", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrivePath::isAbsolute(c.path), c.absolute) << c.path;
        EXPECT_EQ(DrivePath::root(c.path), c.root) << c.path;
    }
}

} // namespace vantle::DrivePathTests
