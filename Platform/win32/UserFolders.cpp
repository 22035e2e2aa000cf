/*
 * Finds the user's folders from the environment passed in, with a fallback for each. The fallbacks
 * form a chain: temporary() falls back to stateHome(), that to home(), and home() to the profile
 * folder Windows records for the account. An empty string from folderIn() means "not usable" and
 * moves the search one step on.
 */
#include "Platform/PathForm.h"
#include "Platform/UserFolders.h"

#include "Platform/win32/WideText.h"

#include <windows.h>

#include <userenv.h>

#include <algorithm>
#include <cctype>

namespace vantle {

namespace {

// The bytes are taken as unsigned because toupper is undefined for negative values, which bytes of
// non-ASCII UTF-8 would be as signed chars.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

// The folder a variable names: set, absolute, matched by name ignoring case.
std::string folderIn(const UserFolders::Environment& environment, std::string_view name) {
    const auto found = std::ranges::find_if(environment, [&](const auto& entry) { return sameName(entry.first, name); });
    return found != environment.end() && PathForm::isAbsolute(found->second) ? found->second : std::string();
}

std::string accountHome() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return "C:\\";
    wchar_t folder[MAX_PATH * 4] = {};
    // Counted in wchar_t, not bytes: 260 * 4 = 1040 units.
    DWORD size = std::size(folder);
    const bool found = GetUserProfileDirectoryW(token, folder, &size);
    CloseHandle(token);
    return found && folder[0] != L'\0' ? utf8Of(folder) : "C:\\";
}

} // namespace

std::string UserFolders::home(const Environment& environment) {
    auto home = folderIn(environment, "USERPROFILE");
    return home.empty() ? accountHome() : home;
}

std::string UserFolders::dataHome(const Environment& environment) {
    auto folder = folderIn(environment, "APPDATA");
    return folder.empty() ? home(environment) : folder;
}

std::string UserFolders::configHome(const Environment& environment) {
    return dataHome(environment);
}

std::string UserFolders::stateHome(const Environment& environment) {
    auto folder = folderIn(environment, "LOCALAPPDATA");
    return folder.empty() ? PathForm::inside(home(environment), "AppData\\Local") : folder;
}

// TEMP wins over TMP; a relative path in TEMP is passed over just like a missing one.
std::string UserFolders::temporary(const Environment& environment) {
    for (const char* name : {"TEMP", "TMP"}) {
        auto folder = folderIn(environment, name);
        if (!folder.empty())
            return folder;
    }
    return PathForm::inside(stateHome(environment), "Temp");
}

} // namespace vantle
