#include "Platform/FileLock.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <optional>

namespace vantle {

namespace {

using test::TemporaryFolder;

// The lock is exclusive while held, also against another holder in the same process, and free again
// once its holder is dropped.
TEST(FileLock, IsHeldByOneHolderUntilDropped) {
    TemporaryFolder folder;
    const auto file = folder / "lock";
    std::optional<FileLock> first;
    {
        auto acquired = FileLock::acquire(file);
        ASSERT_TRUE(acquired);
        first.emplace(std::move(*acquired));
    }
    const auto second = FileLock::acquire(file);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
    const std::string call = std::filesystem::path::preferred_separator == '\\' ? "LockFileEx" : "flock";
    EXPECT_EQ(second.error().operation, call + "(" + file.string() + ")");

    first.reset();
    EXPECT_TRUE(FileLock::acquire(file));
}

TEST(FileLock, CannotBeTakenWhereNoFileCanBeMade) {
    TemporaryFolder folder;
    const auto refused = FileLock::acquire(folder / "missing" / "lock");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace vantle
