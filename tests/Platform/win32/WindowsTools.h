#pragma once

// Each header needs the ones before it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

namespace vantle::test {

// The programs of the system these tests drive, found where the system keeps them.
inline std::string systemProgram(const std::string& name) {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    std::string path;
    for (UINT i = 0; i < length; ++i)
        path.push_back(static_cast<char>(folder[i]));
    return path + "\\" + name;
}

// The ids of the processes that `parent` started and that still run.
inline std::vector<DWORD> childrenOf(DWORD parent) {
    std::vector<DWORD> children;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return children;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent)
            children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

// Whether the process has ended within the time; one that cannot be opened is gone.
inline bool endsWithin(DWORD process, DWORD milliseconds) {
    const HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, process);
    if (!handle)
        return true;
    const bool ended = WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
    CloseHandle(handle);
    return ended;
}

// Wine stands in for Windows in these tests; what it does not do is skipped there with the reason.
inline bool underWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace vantle::test
