#include "Platform/Folder.h"
#include "Platform/RegularFile.h"
#include "Platform/SystemError.h"
#include "Platform/win32/WidePath.h"
#include "Platform/win32/WideText.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <windows.h>

namespace vantle::SystemErrorWindowsTests {
namespace {

using test::TemporaryFolder;
using test::writeFile;

// The text names the code Windows gave; the kind callers compare with comes from the code's meaning,
// not from its number read as errno (13 is EACCES there, but "the data is invalid" here).
TEST(SystemErrorWindows, TheTextNamesTheWindowsCodeAndTheKindItsMeaning) {
    const struct {
        int code;
        const char* text;
        std::errc kind;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "RegSetKeyValueW 실패 (Windows 오류 2)", std::errc::no_such_file_or_directory},
        {ERROR_PATH_NOT_FOUND, "RegSetKeyValueW 실패 (Windows 오류 3)", std::errc::no_such_file_or_directory},
        {ERROR_ACCESS_DENIED, "RegSetKeyValueW 실패 (Windows 오류 5)", std::errc::permission_denied},
        {ERROR_SHARING_VIOLATION, "RegSetKeyValueW 실패 (Windows 오류 32)", std::errc::permission_denied},
        {ERROR_INVALID_DATA, "RegSetKeyValueW 실패 (Windows 오류 13)", std::errc::io_error},
        {ERROR_ALREADY_EXISTS, "RegSetKeyValueW 실패 (Windows 오류 183)", std::errc::file_exists},
        {ERROR_DIRECTORY, "RegSetKeyValueW 실패 (Windows 오류 267)", std::errc::not_a_directory},
        {static_cast<int>(E_NOTIMPL), "RegSetKeyValueW 실패 (Windows 오류 2147500033)", std::errc::io_error},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.text);
        const SystemError error{"RegSetKeyValueW", tried.code};
        EXPECT_EQ(error.message(), tried.text);
        EXPECT_EQ(error, tried.kind);
        EXPECT_NE(error, std::errc::operation_not_permitted);
        EXPECT_NE(error, SystemError::ofKind("RegSetKeyValueW", tried.kind));
    }
}

// Failed calls give the code Windows gave them, whether it came from GetLastError or as the result.
TEST(SystemErrorWindows, FailedCallsNameTheirWindowsCode) {
    TemporaryFolder folder;
    writeFile(folder / "file", "x");
    const auto missingFile = RegularFile::open(folder / "missing.txt");
    const auto missingParent = Folder::createOne(folder / "missing" / "below");
    const auto existing = Folder::createOne(folder / "file");
    const LSTATUS missingKey =
        RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\vantle-node-test-missing", L"value");
    const struct {
        SystemError error;
        std::string text;
        std::errc kind;
    } cases[] = {
        {missingFile.error(), "CreateFileW(" + utf8PathOf(folder / "missing.txt") + ") 실패 (Windows 오류 2)",
         std::errc::no_such_file_or_directory},
        {missingParent.error(),
         "CreateDirectoryW(" + utf8PathOf(folder / "missing" / "below") + ") 실패 (Windows 오류 3)",
         std::errc::no_such_file_or_directory},
        {existing.error(), "CreateDirectoryW(" + utf8PathOf(folder / "file") + ") 실패 (Windows 오류 183)",
         std::errc::file_exists},
        {SystemError{"RegDeleteKeyValueW", static_cast<int>(missingKey)},
         "RegDeleteKeyValueW 실패 (Windows 오류 2)", std::errc::no_such_file_or_directory},
    };
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.text);
        EXPECT_EQ(tried.error.message(), tried.text);
        EXPECT_EQ(tried.error, tried.kind);
    }
}

// Windows' own sentence for a code in Korean, as this Windows words it, without its closing full stop
// and line break; none where it has no Korean (a Windows without a Korean language pack; wine has it).
std::optional<std::string> koreanSentence(int code) {
    wchar_t* words = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), reinterpret_cast<wchar_t*>(&words),
        0, nullptr);
    std::wstring sentence(words ? words : L"", length);
    LocalFree(words);
    if (sentence.empty())
        return std::nullopt;
    while (sentence.ends_with(L"\r\n") || sentence.ends_with(L"."))
        sentence.erase(sentence.size() - (sentence.ends_with(L"\r\n") ? 2 : 1));
    return utf8Of(sentence);
}

// The words a device and the console are shown are Korean: Windows' own sentence where it has one in
// Korean, read like words after a colon; else the node's words for the code's kind. A code of neither is
// named by its number, never by an English sentence.
TEST(SystemErrorWindows, SystemWordsAreKorean) {
    const std::pair<int, const char*> cases[] = {
        {ERROR_FILE_NOT_FOUND, "파일이나 폴더가 없어요"},
        {ERROR_PATH_NOT_FOUND, "파일이나 폴더가 없어요"},
        {ERROR_ACCESS_DENIED, "접근할 수 없어요"},
        {ERROR_ALREADY_EXISTS, "이미 있어요"},
        {ERROR_DIRECTORY, "폴더가 아니에요"},
        {ERROR_DISK_FULL, "디스크 공간이 부족해요"},
        {ERROR_INVALID_DATA, "Windows 오류 13"},
    };
    for (const auto& [code, nodeWords] : cases)
        EXPECT_EQ((SystemError{"CreateFileW", code}.systemWords()), koreanSentence(code).value_or(nodeWords))
            << code;
    EXPECT_EQ((SystemError{"CreateFileW", 0x3FFF1234}.systemWords()), "Windows 오류 1073680948");
}

} // namespace
} // namespace vantle::SystemErrorWindowsTests
