#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Platform/FileRemoval.h"
#include "Platform/FileStatus.h"
#include "Platform/RegularFile.h"
#include "Platform/win32/WidePath.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace vantle::ReparsePointTests {

// A link of Windows is a reparse point: described as a link when asked of the entry, followed
// otherwise, refused when the last part of a path may not be one, and removed itself.
TEST(ReparsePoint, ALinkIsDescribedRefusedAndRemovedAsALink) {
    test::TemporaryFolder folder;
    const auto target = folder / "대상";
    const auto link = folder / "링크";
    ASSERT_TRUE(AtomicFile::replaceOnce(target, "kept"));
    // Making a link takes a privilege that a user without developer mode lacks; wine 8 answers that
    // it made one and makes nothing.
    if (!CreateSymbolicLinkW(widePathOf(link).c_str(), widePathOf(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(widePathOf(link).c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no link could be made";

    const auto entry = FileStatus::ofEntry(link);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, FileStatus::Kind::link);
    const auto followed = FileStatus::of(link);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->kind, FileStatus::Kind::regular);
    EXPECT_EQ(followed->size, 4u);
    EXPECT_EQ(FileStatus::ofEntry(target)->kind, FileStatus::Kind::regular);

    EXPECT_EQ(RegularFile::open(link, RegularFile::FinalLink::refused).error(),
              std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(FileContents::read(link), "kept");

    EXPECT_TRUE(FileRemoval::remove(link));
    EXPECT_EQ(FileContents::read(target), "kept");
}

} // namespace vantle::ReparsePointTests
