// Put in the place of Windows PowerShell for the smoke's run: wine's powershell.exe ends at once, so the
// node's shell would have nothing to show. Runs cmd.exe on this console and ends with its exit code; the
// shell's own arguments are PowerShell's and mean nothing to cmd.
#include <windows.h>

int main() {
    // CreateProcessW may write into the command line.
    wchar_t command[] = L"cmd.exe -NoLogo";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return 1;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return static_cast<int>(code);
}
