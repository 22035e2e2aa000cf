#include "Platform/SystemError.h"

#include "Platform/ErrorWords.h"
#include "Platform/win32/WideText.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <windows.h>

namespace vantle {

namespace {

// The kind callers compare a Windows error code with ("no such file", "not a folder"); none for a code
// of no such kind, which compares as an I/O error.
std::optional<std::errc> kindOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        return std::errc::no_such_file_or_directory;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return std::errc::permission_denied;
    case ERROR_LOCK_VIOLATION:
        return std::errc::resource_unavailable_try_again;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::errc::file_exists;
    case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
    case ERROR_DIR_NOT_EMPTY:
        return std::errc::directory_not_empty;
    case ERROR_CANT_RESOLVE_FILENAME:
        return std::errc::too_many_symbolic_link_levels;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::errc::not_enough_memory;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FUNCTION:
        return std::errc::invalid_argument;
    case ERROR_INVALID_HANDLE:
        return std::errc::bad_file_descriptor;
    case ERROR_TOO_MANY_OPEN_FILES:
        return std::errc::too_many_files_open;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return std::errc::broken_pipe;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
    case ERROR_FILENAME_EXCED_RANGE:
        return std::errc::filename_too_long;
    case ERROR_NOT_SAME_DEVICE:
        return std::errc::cross_device_link;
    case ERROR_OPERATION_ABORTED:
        return std::errc::interrupted;
    case ERROR_NOT_SUPPORTED:
        return std::errc::not_supported;
    default:
        return std::nullopt;
    }
}

// The code as Windows writes it: unsigned, so that an HRESULT's bits read as Windows shows them.
std::string numberOf(int code) {
    return std::to_string(static_cast<std::uint32_t>(code));
}

// Windows' own sentence for a code in Korean, without its closing full stop and line break so that it reads
// after a colon; none where Windows has no Korean words (no Korean language pack, or wine).
std::optional<std::string> koreanWindowsWords(int code) {
    wchar_t* words = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), MAKELANGID(LANG_KOREAN, SUBLANG_KOREAN), reinterpret_cast<wchar_t*>(&words),
        0, nullptr);
    std::wstring text(words ? words : L"", length);
    LocalFree(words);
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return utf8Of(text);
}

} // namespace

SystemError SystemError::last(std::string operation) {
    return SystemError{std::move(operation), static_cast<int>(GetLastError())};
}

SystemError SystemError::ofKind(std::string operation, std::errc kind) {
    return SystemError{std::move(operation), static_cast<int>(kind), Numbering::cRuntime};
}

std::string SystemError::message() const {
    const char* named = numbering == Numbering::system ? "Windows 오류 " : "시스템 오류 ";
    return operation + " 실패 (" + named + numberOf(code) + ")";
}

// Windows' words where it has them in Korean, else the node's own for the code's kind, else the code.
std::string SystemError::systemWords() const {
    if (numbering == Numbering::cRuntime)
        return ErrorWords::ofNumber(code);
    if (auto words = koreanWindowsWords(code))
        return std::move(*words);
    if (const auto kind = kindOf(static_cast<DWORD>(code)))
        if (auto words = ErrorWords::of(*kind))
            return std::move(*words);
    return "Windows 오류 " + numberOf(code);
}

bool operator==(const SystemError& error, std::errc kind) {
    const std::errc own = error.numbering == SystemError::Numbering::system
                              ? kindOf(static_cast<DWORD>(error.code)).value_or(std::errc::io_error)
                              : static_cast<std::errc>(error.code);
    return own == kind;
}

} // namespace vantle
