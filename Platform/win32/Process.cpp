#include "Platform/Process.h"

#include "Platform/PseudoTerminal.h"
#include "Platform/Try.h"
#include "Platform/WindowsCommandLine.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/PipeEnds.h"
#include "Platform/win32/ProcessJob.h"
#include "Platform/win32/PseudoTerminalEnds.h"
#include "Platform/win32/StartupAttributes.h"
#include "Platform/win32/WideText.h"
#include "Platform/win32/WindowsError.h"
#include "Platform/win32/WindowsPath.h"

#include <algorithm>
#include <array>

namespace vantle {

namespace {

// The child's three standard handles, and this process's ends of those that are pipes.
struct ChildStreams {
    FileDescriptor nullDevice;
    std::array<FileDescriptor, 3> child;
    std::array<FileDescriptor, 3> ours;

    std::vector<HANDLE> inherited() const {
        std::vector<HANDLE> handles;
        for (const FileDescriptor& each : child)
            handles.push_back(windowsHandleOf(each.isOpen() ? each : nullDevice));
        return handles;
    }
    HANDLE standard(std::size_t index) const {
        return windowsHandleOf(child[index].isOpen() ? child[index] : nullDevice);
    }
};

std::expected<ChildStreams, SystemError> openStreams(const Process::Launch& launch) {
    ChildStreams streams;
    streams.nullDevice = FileDescriptor(
        handleOf(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr)));
    if (!streams.nullDevice)
        return std::unexpected(lastWindowsError("CreateFileW(NUL)"));
    const std::array choices{launch.input, launch.output, launch.error};
    for (std::size_t index = 0; index < choices.size(); ++index) {
        if (choices[index] == Process::Stream::null)
            continue;
        auto ends = VANTLE_TRY(
            PipeEnds::open(index == 0 ? PipeEnds::Direction::toChild : PipeEnds::Direction::fromChild));
        streams.child[index] = std::move(ends.child);
        streams.ours[index] = std::move(ends.ours);
    }
    return streams;
}

// Whether this process's standard streams are all a console's: character devices, where a log file or
// a pipe is not. (Asking for their console mode would not do: wine answers it for no console it made
// for a process started without one.)
bool onConsole() {
    return std::ranges::all_of(
        std::array{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE},
        [](DWORD which) { return GetFileType(GetStdHandle(which)) == FILE_TYPE_CHAR; });
}

// What Windows programs on a console need to find the system and run commands; a terminal child gets
// them from this process unless its own environment says otherwise.
constexpr std::array consoleEssentials{L"SystemRoot", L"SystemDrive", L"windir", L"ComSpec", L"PATHEXT"};

std::vector<std::string> consoleEssentialEntries() {
    std::vector<std::string> entries;
    for (const wchar_t* name : consoleEssentials) {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size == 0)
            continue;
        std::wstring value(size, L'\0');
        value.resize(GetEnvironmentVariableW(name, value.data(), size));
        entries.push_back(utf8Of(name) + "=" + utf8Of(value));
    }
    return entries;
}

// "NAME=value" entries in a Unicode block; none: this process's own environment.
std::optional<std::u16string> environmentBlock(const Process::Launch& launch) {
    if (!launch.environment)
        return std::nullopt;
    // Later entries win over earlier ones of the same name.
    std::vector<std::string> entries =
        launch.terminal ? consoleEssentialEntries() : std::vector<std::string>{};
    for (const auto& [name, value] : *launch.environment)
        entries.push_back(name + "=" + value);
    return WindowsCommandLine::environmentBlock(entries);
}

} // namespace

Process::Process(ProcessID id, ProcessHandle handle) : processID(id), handle(std::move(handle)) {}

// The child starts suspended and runs only once it is in its job, so that nothing it starts can be
// outside the job. A child on a terminal may start programs outside it (the node's own windowless start
// from a shell); it gets its standard streams from the console only, never this process's.
std::expected<std::unique_ptr<Process>, SystemError> Process::start(const Launch& launch) {
    ChildStreams streams;
    if (!launch.terminal)
        streams = VANTLE_TRY(openStreams(launch));
    FileDescriptor job = VANTLE_TRY(ProcessJob::killOnClose(launch.terminal || launch.startsDetached
                                                                ? ProcessJob::Breakaway::allowed
                                                                : ProcessJob::Breakaway::refused));
    auto attributes =
        VANTLE_TRY(launch.terminal ? StartupAttributes::attachedTo(launch.terminal->ends->console)
                                   : StartupAttributes::inheriting(streams.inherited()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    if (!launch.terminal) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = streams.standard(0);
        startup.StartupInfo.hStdOutput = streams.standard(1);
        startup.StartupInfo.hStdError = streams.standard(2);
    } else if (!onConsole()) {
        // The console's streams replace this process's only where those are a console's too; else the
        // child would be handed this process's log or pipes. Null ones leave it the pseudo console's.
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    }
    startup.lpAttributeList = attributes->list();

    const std::wstring application = wideOf(windowsPathOf(launch.executable));
    std::wstring commandLine = wideOf(WindowsCommandLine::make(launch.executable, launch.arguments));
    const std::optional<std::u16string> environment = environmentBlock(launch);
    const std::optional<std::wstring> directory =
        launch.workingDirectory ? std::optional(wideOf(windowsPathOf(*launch.workingDirectory)))
                                : std::nullopt;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, attributes->inherits(),
                        EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                        environment ? const_cast<char16_t*>(environment->data()) : nullptr,
                        directory ? directory->c_str() : nullptr, &startup.StartupInfo, &started))
        return std::unexpected(lastWindowsError("CreateProcessW(" + launch.executable + ")"));
    const FileDescriptor process(handleOf(started.hProcess));
    const FileDescriptor thread(handleOf(started.hThread));
    if (!AssignProcessToJobObject(windowsHandleOf(job), started.hProcess)) {
        const SystemError failure = lastWindowsError("AssignProcessToJobObject");
        TerminateProcess(started.hProcess, 1);
        return std::unexpected(failure);
    }
    ResumeThread(started.hThread);

    // Held open above, the process's id cannot name another process meanwhile.
    auto opened = ProcessHandle::open(ProcessID(static_cast<std::int32_t>(started.dwProcessId)));
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<Process> child(
        new Process(ProcessID(static_cast<std::int32_t>(started.dwProcessId)), std::move(*opened)));
    child->job = std::move(job);
    child->standardInput = std::move(streams.ours[0]);
    child->standardOutput = std::move(streams.ours[1]);
    child->standardError = std::move(streams.ours[2]);
    return child;
}

// The child goes into a job of its own where it can; without one, ending it ends the child alone.
std::expected<std::unique_ptr<Process>, SystemError> Process::adopt(ProcessID id) {
    std::unique_ptr<Process> process(new Process(id, VANTLE_TRY(ProcessHandle::open(id))));
    auto job = ProcessJob::killOnClose(ProcessJob::Breakaway::refused);
    const FileDescriptor placing(
        handleOf(OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(id.value()))));
    if (job && placing && AssignProcessToJobObject(windowsHandleOf(*job), windowsHandleOf(placing)))
        process->job = std::move(*job);
    return process;
}

// Dropping the job ends whatever the child left running in it.
Process::~Process() {
    if (!exitStatus())
        kill();
}

std::optional<int> Process::exitStatus() {
    std::lock_guard guard(lock);
    if (status)
        return status;
    if (!handle.endsWithin(std::chrono::milliseconds(0)))
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(windowsHandleOf(handle.exitHandle()), &code);
    status = static_cast<int>(code);
    return status;
}

// Windows has no request to end that a child without a window hears: console control events reach
// only processes on this process's own console. The group is ended at once, with the status of an end
// asked for.
void Process::terminate(std::chrono::milliseconds) {
    if (exitStatus())
        return;
    kill();
}

void Process::kill() {
    if (!job || !TerminateJobObject(windowsHandleOf(job), 1))
        handle.kill();
}

// The job holds the whole tree, whatever the child's descendants did since.
void Process::killSession() {
    kill();
}

bool Process::exists(ProcessID id) {
    if (id.value() <= 0)
        return false;
    const FileDescriptor process(handleOf(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id.value()))));
    return process || GetLastError() == ERROR_ACCESS_DENIED;
}

// An end brought about by this process already reads as exit status 1: the job is ended with it, and a
// program whose console was closed exits by itself.
void Process::expectEnd() {}

} // namespace vantle
