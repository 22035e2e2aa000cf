#include "Platform/ProcessEnvironment.h"

#include "Platform/win32/WideText.h"

#include <windows.h>

#include <cstdlib>

namespace vantle {

std::map<std::string, std::string> ProcessEnvironment::current() {
    std::map<std::string, std::string> variables;
    wchar_t* const block = GetEnvironmentStringsW();
    if (block == nullptr)
        return variables;
    // Entries end with a zero, the block with an empty entry. The hidden "=C:=C:\…" entries, which
    // keep each drive's working folder, have no name and are left out.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wstring_view(entry).size() + 1) {
        const std::wstring_view text(entry);
        const auto equals = text.find(L'=');
        if (equals != std::wstring_view::npos && equals > 0)
            variables.emplace(utf8Of(text.substr(0, equals)), utf8Of(text.substr(equals + 1)));
    }
    FreeEnvironmentStringsW(block);
    return variables;
}

void ProcessEnvironment::set(const std::string& name, const std::string& value) {
    const std::wstring wideName = wideOf(name);
    const std::wstring wideValue = wideOf(value);
    // The C runtime keeps a copy of the environment for getenv, which the system's setter does not
    // change; its own setter changes both, but takes an empty value as removal, so the system's
    // setter has the last word.
    _wputenv_s(wideName.c_str(), wideValue.c_str());
    SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

} // namespace vantle
