#include "Platform/ExecutablePath.h"

#include "Platform/win32/WideText.h"

#include <windows.h>

namespace vantle {

namespace {

// The longest path Windows hands out, in UTF-16 units.
constexpr DWORD longestPath = 32768;

} // namespace

std::optional<std::string> ExecutablePath::current() {
    std::wstring path(longestPath, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), longestPath);
    // A result that fills the buffer was cut.
    if (length == 0 || length >= longestPath)
        return std::nullopt;
    path.resize(length);
    return utf8Of(path);
}

std::optional<std::string> ExecutablePath::of(ProcessID process) {
    const HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.value()));
    if (opened == nullptr)
        return std::nullopt;
    std::wstring path(longestPath, L'\0');
    DWORD length = longestPath;
    const bool read = QueryFullProcessImageNameW(opened, 0, path.data(), &length);
    CloseHandle(opened);
    if (!read)
        return std::nullopt;
    path.resize(length);
    return utf8Of(path);
}

} // namespace vantle
