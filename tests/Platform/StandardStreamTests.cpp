#include "Platform/Permissions.h"
#include "Platform/RegularFile.h"
#include "Platform/StandardStream.h"
#include "Platform/SystemPipe.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <tuple>

namespace vantle::StandardStreamTests {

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

// A password given as a file (`screen setup < password.txt`) is its first line, without its ending,
// as the UTF-8 bytes it was; the next line stays for the next read.
TEST(StandardStream, ALineIsReadWithoutItsEndingAndLeavesTheNextForTheNextRead) {
    // The input, its first line and its second.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"secret\n", "secret", ""},
        {"secret\r\n", "secret", ""},
        {"secret", "secret", ""},
        {"secret\r", "secret", ""},
        {"", "", ""},
        {"\n", "", ""},
        {"a b\nc\n", "a b", "c"},
        {"a\rb\n", "a\rb", ""},
        {"\r\n\r\nsecond", "", ""},
        {"비밀번호-한글\r\n다음 줄", "비밀번호-한글", "다음 줄"},
    };
    test::TemporaryFolder folder;
    for (const auto& [input, first, second] : cases) {
        const auto path = folder / "input.txt";
        test::writeFile(path, input);
        auto file = RegularFile::open(path);
        ASSERT_TRUE(file) << file.error().message();
        const FileDescriptor descriptor = std::move(*file).takeDescriptor();
        const StandardStream stream(descriptor.handle());
        EXPECT_EQ(stream.readLine(), first) << input;
        EXPECT_EQ(stream.readLine(), second) << input;
    }
}

// What another program pipes in is read as its bytes, never as a console's UTF-16, a line at a time: nothing
// past the line is taken.
TEST(StandardStream, APipeIsReadALineAtATime) {
    auto pipe = test::SystemPipe::open();
    ASSERT_TRUE(FileDescriptor::writeAll(pipe.writing.handle(), "비밀번호-한글\r\n다음 줄\n"));
    pipe.writing.reset();
    const StandardStream stream(pipe.reading.handle());
    EXPECT_FALSE(stream.isConsole());
    EXPECT_EQ(stream.readLine(), "비밀번호-한글");
    EXPECT_EQ(stream.readLine(), "다음 줄");
    EXPECT_EQ(stream.readLine(), "");
}

} // namespace vantle::StandardStreamTests
