#include "Platform/DetachedProcess.h"

#include "Platform/FileDescriptor.h"
#include "Platform/Try.h"
#include "Platform/WindowsCommandLine.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/StartupAttributes.h"
#include "Platform/win32/WideText.h"
#include "Platform/win32/WindowsPath.h"

#include <optional>

namespace vantle {

namespace {

constexpr DWORD shareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::expected<FileDescriptor, SystemError> openFile(const std::string& path, DWORD access,
                                                    DWORD disposition) {
    FileDescriptor file(handleOf(CreateFileW(wideOf(path).c_str(), access, shareEverything, nullptr,
                                             disposition, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file)
        return std::unexpected(SystemError::last("CreateFileW(" + path + ")"));
    return file;
}

} // namespace

// The program gets a console of its own without a window, so that no console's closing reaches it and
// the programs it runs in pseudo consoles have a console to come from. It leaves the starter's job where
// the job lets it, so that the starter's end does not end it.
std::expected<ProcessID, SystemError>
DetachedProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::string& directory, const std::string& outputFile,
                       const std::map<std::string, std::string>& environment) {
    const FileDescriptor output =
        VANTLE_TRY(openFile(outputFile, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS));
    const FileDescriptor input = VANTLE_TRY(openFile("NUL", GENERIC_READ, OPEN_EXISTING));
    auto attributes =
        VANTLE_TRY(StartupAttributes::inheriting({windowsHandleOf(output), windowsHandleOf(input)}));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = windowsHandleOf(input);
    startup.StartupInfo.hStdOutput = windowsHandleOf(output);
    startup.StartupInfo.hStdError = windowsHandleOf(output);
    startup.lpAttributeList = attributes->list();

    std::vector<std::string> entries;
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    std::u16string block = WindowsCommandLine::environmentBlock(entries);
    const std::wstring application = wideOf(windowsPathOf(executable));
    const std::wstring folder = wideOf(windowsPathOf(directory));
    const auto create = [&](DWORD leaving) {
        std::wstring commandLine = wideOf(WindowsCommandLine::make(executable, arguments));
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                                leaving,
                            block.data(), folder.c_str(), &startup.StartupInfo, &started))
            return std::optional<PROCESS_INFORMATION>();
        return std::optional(started);
    };
    // A job that keeps its processes in it refuses the start that leaves it; the program then stays.
    std::optional<PROCESS_INFORMATION> started = create(CREATE_BREAKAWAY_FROM_JOB);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED)
        started = create(0);
    if (!started)
        return std::unexpected(SystemError::last("CreateProcessW(" + executable + ")"));
    CloseHandle(started->hThread);
    CloseHandle(started->hProcess);
    return ProcessID(static_cast<std::int32_t>(started->dwProcessId));
}

} // namespace vantle
