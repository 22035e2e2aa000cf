/*
 * Checks that secret files are written with owner-only permissions, creating parent folders as
 * needed, and that a failed write ends up in the node's log instead of an exception.
 */
#include "Platform/NodeLog.h"
#include "Platform/SecretFile.h"
#include "Support/FileMode.h"
#include "Support/TemporaryFolder.h"
#include "Support/UmaskScope.h"

#include <gtest/gtest.h>

namespace vantle::SecretFileTests {

using test::modeOf;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

TEST(SecretFile, CreatesItsFolderAndIsForItsOwnerAlone) {
    // An empty mask strips no permission bits, so 0600 and 0700 must come from the write itself.
    test::UmaskScope mask(000);
    TemporaryFolder folder;
    const auto file = folder / "data/Vantle Node/admin.secret";
    SecretFile::write("0123abcd", file);
    EXPECT_EQ(readFile(file), "0123abcd");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(folder / "data"), 0700u);
}

TEST(SecretFile, AWriteThatFailsForGoodIsLoggedAndNotThrown) {
    TemporaryFolder folder;
    // A regular file in the folder's place makes the write fail whatever the user's privileges.
    writeFile(folder / "plain", "a file, not a folder");
    auto log = LogFile::open(folder / "node.log");
    ASSERT_TRUE(log);
    NodeLog::use(*log);
    SecretFile::write("{}", folder / "plain/devices.json");
    NodeLog::use(nullptr);
    const auto logged = readFile(folder / "node.log");
    EXPECT_NE(logged.find("Z ERROR devices.json 저장 실패: 폴더가 아니에요\n"), std::string::npos) << logged;
}

} // namespace vantle::SecretFileTests
