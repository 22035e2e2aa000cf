// Asks every running vantle-node.exe to stop as whoever stops the node started at login does, through the
// node's stop event; prints the id of each process asked. Exits with 1 when none was asked. A test's tool:
// the wine it runs under lists no processes to a shell, and the event is named after the Windows id.
#include "Platform/ProcessHandle.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

int main() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 1;
    int asked = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"vantle-node.exe") != 0)
            continue;
        const vantle::ProcessID id(static_cast<std::int32_t>(entry.th32ProcessID));
        const auto process = vantle::ProcessHandle::open(id);
        if (process && process->askToEnd()) {
            std::printf("%s\n", id.text().c_str());
            ++asked;
        }
    }
    CloseHandle(snapshot);
    return asked > 0 ? 0 : 1;
}
