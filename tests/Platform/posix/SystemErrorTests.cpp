#include "Platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <system_error>

namespace vantle::SystemErrorTests {
namespace {

// On Linux the system's number is errno: the text names it, the kind is it.
TEST(SystemErrorLinux, TheTextNamesErrnoAndTheKindIsIt) {
    const struct {
        int code;
        const char* text;
        std::errc kind;
        const char* words;
    } cases[] = {
        {ENOENT, "open(x) 실패 (시스템 오류 2)", std::errc::no_such_file_or_directory,
         "No such file or directory"},
        {EACCES, "open(x) 실패 (시스템 오류 13)", std::errc::permission_denied, "Permission denied"},
        {EEXIST, "open(x) 실패 (시스템 오류 17)", std::errc::file_exists, "File exists"},
        {ENOTDIR, "open(x) 실패 (시스템 오류 20)", std::errc::not_a_directory, "Not a directory"},
        {EIO, "open(x) 실패 (시스템 오류 5)", std::errc::io_error, "Input/output error"},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.text);
        const SystemError error{"open(x)", tried.code};
        EXPECT_EQ(error.message(), tried.text);
        EXPECT_EQ(error, tried.kind);
        EXPECT_NE(error, std::errc::operation_not_permitted);
        EXPECT_EQ(error.systemWords(), tried.words);
        EXPECT_EQ(SystemError::ofKind("open(x)", tried.kind), error);
    }
}

TEST(SystemErrorLinux, TheLastErrorIsErrno) {
    ASSERT_EQ(::open("/nonexistent/vantle-node", O_RDONLY), -1);
    const SystemError error = SystemError::last("open(/nonexistent/vantle-node)");
    EXPECT_EQ(error.message(), "open(/nonexistent/vantle-node) 실패 (시스템 오류 2)");
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

} // namespace
} // namespace vantle::SystemErrorTests
