#include "Platform/FileLock.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <optional>

namespace vantle {

// A Windows lock covers bytes; the one taken here must leave what the file holds readable to others
// (the data folder's lock file is read by whoever finds it held).
TEST(FileLockWindows, AHeldLockRefusesASecondHolderAndLeavesTheContentReadable) {
    test::TemporaryFolder folder;
    const auto file = folder / "잠금";
    ASSERT_TRUE(AtomicFile::replaceOnce(file, "4312"));
    std::optional<FileLock> first;
    {
        auto acquired = FileLock::acquire(file);
        ASSERT_TRUE(acquired);
        first.emplace(std::move(*acquired));
    }
    const auto second = FileLock::acquire(file);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
    EXPECT_EQ(FileContents::read(file), "4312");

    first.reset();
    EXPECT_TRUE(FileLock::acquire(file));
}

} // namespace vantle
