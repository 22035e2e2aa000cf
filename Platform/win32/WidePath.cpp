#include "Platform/win32/WidePath.h"

#include "Platform/win32/WideText.h"

#include <windows.h>

namespace vantle {

namespace {

// Whether `bytes`, taken as UTF-8, is well-formed: Windows itself refuses ill-formed input when asked.
bool isUTF8(const std::string& bytes) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                               nullptr, 0) > 0;
}

// A run of units below 0x100 that holds a byte above ASCII.
std::wstring decodedRun(std::wstring_view run) {
    std::string bytes;
    bool wide = false;
    for (const wchar_t unit : run) {
        bytes += static_cast<char>(unit);
        wide = wide || unit >= 0x80;
    }
    return wide && isUTF8(bytes) ? wideOf(bytes) : std::wstring(run);
}

} // namespace

std::wstring widePathOf(const std::filesystem::path& path) {
    const std::wstring& units = path.native();
    std::wstring wide;
    wide.reserve(units.size());
    std::size_t at = 0;
    while (at < units.size()) {
        std::size_t end = at;
        while (end < units.size() && units[end] < 0x100)
            ++end;
        wide += decodedRun(std::wstring_view(units).substr(at, end - at));
        for (at = end; at < units.size() && units[at] >= 0x100; ++at)
            wide += units[at];
    }
    return wide;
}

std::string utf8PathOf(const std::filesystem::path& path) {
    return utf8Of(widePathOf(path));
}

} // namespace vantle
