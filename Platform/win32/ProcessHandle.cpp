#include "Platform/ProcessHandle.h"

#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/StopEventName.h"

#include <algorithm>

namespace vantle {

namespace {

HANDLE processOf(const ProcessHandle& process) {
    return windowsHandleOf(process.exitHandle());
}

} // namespace

// A process of another user opens for waiting only; mayBeEnded tells the two apart.
std::expected<ProcessHandle, SystemError> ProcessHandle::open(ProcessID id) {
    constexpr DWORD waiting = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
    HANDLE process = OpenProcess(waiting | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id.value()));
    if (!process && GetLastError() == ERROR_ACCESS_DENIED)
        process = OpenProcess(waiting, FALSE, static_cast<DWORD>(id.value()));
    if (!process)
        return std::unexpected(SystemError::last("OpenProcess"));
    return ProcessHandle(FileDescriptor(handleOf(process)));
}

// Windows has no request to end that reaches any process: a console program hears Ctrl-C only from
// its own console. The node, the one process asked this way, listens for its stop event instead.
bool ProcessHandle::askToEnd() const {
    const ProcessID id(static_cast<std::int32_t>(GetProcessId(processOf(*this))));
    FileDescriptor stop(handleOf(OpenEventW(EVENT_MODIFY_STATE, FALSE, stopEventName(id).c_str())));
    return stop && SetEvent(windowsHandleOf(stop));
}

bool ProcessHandle::kill() const {
    return TerminateProcess(processOf(*this), 1);
}

// A copy with the right to end the process is granted only where that right is.
bool ProcessHandle::mayBeEnded() const {
    HANDLE ending = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), processOf(*this), GetCurrentProcess(), &ending,
                         PROCESS_TERMINATE, FALSE, 0))
        return false;
    CloseHandle(ending);
    return true;
}

bool ProcessHandle::endsWithin(std::optional<std::chrono::milliseconds> limit) const {
    DWORD wait = INFINITE;
    if (limit)
        wait =
            static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(limit->count(), 0, INFINITE - 1));
    return WaitForSingleObject(processOf(*this), wait) == WAIT_OBJECT_0;
}

} // namespace vantle
