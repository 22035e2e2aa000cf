#include "Platform/Permissions.h"
#include "Platform/StandardStream.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace vantle {

// What a user redirects to a file, or pipes into another program, is read back as the UTF-8 it was.
TEST(StandardStream, AFileIsNoConsoleAndTakesTheUTF8BytesAsTheyAre) {
    test::TemporaryFolder folder;
    const auto path = folder / "output.txt";
    {
        const auto file = Permissions::openOwnerOnly(path, Permissions::Use::append);
        ASSERT_TRUE(file) << file.error().message();
        const StandardStream stream(file->handle());
        EXPECT_FALSE(stream.isConsole());
        stream.write("짝짓기 코드: 123456 (5분 동안 한 번)\n");
        stream.write("C:\\자료\\앱\n");
    }
    EXPECT_EQ(test::readFile(path), "짝짓기 코드: 123456 (5분 동안 한 번)\nC:\\자료\\앱\n");
}

} // namespace vantle
