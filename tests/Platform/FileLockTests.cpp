#include "Platform/AtomicFile.h"
#include "Platform/FileContents.h"
#include "Platform/FileLock.h"
#include "Platform/UTF8Path.h"
#include "Support/PerSystem.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <optional>

namespace vantle::FileLockTests {

namespace {

using test::TemporaryFolder;

// The lock is exclusive while held, also against another holder in the same process, and free again
// once its holder is dropped. It leaves what the file holds as it was and readable to others (the data
// folder's lock file is read by whoever finds it held; a Windows lock covers bytes, so it must cover
// none of the content), whether the lock made the file or found it.
TEST(FileLock, IsHeldByOneHolderUntilDroppedAndLeavesTheContentReadable) {
    struct Case {
        const char* name;
        std::optional<std::string> written;
    };
    const Case cases[] = {{"lock", std::nullopt}, {"잠금", "4312"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const auto file = folder / c.name;
        if (c.written) {
            ASSERT_TRUE(AtomicFile::replaceOnce(file, *c.written));
        }
        std::optional<FileLock> first;
        {
            auto acquired = FileLock::acquire(file);
            ASSERT_TRUE(acquired);
            first.emplace(std::move(*acquired));
        }
        const auto second = FileLock::acquire(file);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), std::errc::resource_unavailable_try_again);
        const std::string call = test::PerSystem<std::string>{"flock", "LockFileEx"}.here();
        EXPECT_EQ(second.error().operation, call + "(" + utf8Text(file) + ")");
        EXPECT_EQ(FileContents::read(file), c.written.value_or(""));

        first.reset();
        EXPECT_TRUE(FileLock::acquire(file));
    }
}

TEST(FileLock, CannotBeTakenWhereNoFileCanBeMade) {
    TemporaryFolder folder;
    const auto refused = FileLock::acquire(folder / "missing" / "lock");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace vantle::FileLockTests
