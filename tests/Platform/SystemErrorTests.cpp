#include "Platform/SystemError.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>

namespace vantle::SystemErrorTests {
namespace {

using test::TemporaryFolder;
using test::writeFile;

// A kind the program refuses with reads and compares the same on every system: in the C library's
// numbering, whatever the system's own is, and an std::error_code of that numbering gives the same. Its
// words are the node's own, in Korean, on every system.
TEST(SystemError, KindsTheProgramRefusesWithKeepTheCLibrarysNumber) {
    const struct {
        std::errc kind;
        std::errc other;
        const char* words;
    } cases[] = {
        {std::errc::no_such_file_or_directory, std::errc::file_exists, "파일이나 폴더가 없어요"},
        {std::errc::not_a_directory, std::errc::is_a_directory, "폴더가 아니에요"},
        {std::errc::permission_denied, std::errc::operation_not_permitted, "접근할 수 없어요"},
        {std::errc::too_many_symbolic_link_levels, std::errc::invalid_argument,
         "링크가 너무 여러 번 이어져요"},
        {std::errc::is_a_directory, std::errc::not_a_directory, "파일이 아니라 폴더예요"},
    };
    for (const auto& tried : cases) {
        const std::error_code code = std::make_error_code(tried.kind);
        SCOPED_TRACE(code.message());
        const SystemError error = SystemError::ofKind("read(x)", tried.kind);
        EXPECT_EQ(error, tried.kind);
        EXPECT_NE(error, tried.other);
        EXPECT_EQ(error.message(), "read(x) 실패 (시스템 오류 " + std::to_string(code.value()) + ")");
        EXPECT_EQ(error.systemWords(), tried.words);
        EXPECT_EQ(SystemError::of("read(x)", code), error);
    }
}

// The system's category holds the system's own number, which the error keeps as it is.
TEST(SystemError, TheSystemsCategoryKeepsTheSystemsNumber) {
    EXPECT_EQ(SystemError::of("x", std::error_code(5, std::system_category())), (SystemError{"x", 5}));
}

// std::filesystem reports in whichever numbering its system gives; the kind survives either way.
TEST(SystemError, FilesystemFailuresKeepTheirKind) {
    TemporaryFolder folder;
    writeFile(folder / "file", "x");
    std::error_code missing;
    std::filesystem::directory_iterator(folder / "missing", missing);
    std::error_code taken;
    std::filesystem::create_directory(folder / "file", taken);
    std::error_code notFolder;
    std::filesystem::directory_iterator(folder / "file", notFolder);
    const struct {
        const char* name;
        std::error_code error;
        std::errc kind;
    } cases[] = {
        {"missing folder", missing, std::errc::no_such_file_or_directory},
        {"folder over a file", taken, std::errc::file_exists},
        {"file listed as a folder", notFolder, std::errc::not_a_directory},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.name);
        ASSERT_TRUE(tried.error);
        const SystemError error = SystemError::of("call", tried.error);
        EXPECT_EQ(error, tried.kind) << error.message();
        EXPECT_EQ(error.operation, "call");
    }
}

} // namespace
} // namespace vantle::SystemErrorTests
