#include "Platform/win32/PipeEnds.h"

#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/WideText.h"

#include <atomic>
#include <string>

namespace vantle {

namespace {

constexpr DWORD bufferSize = 64 * 1024;

// Anonymous pipes cannot be overlapped; a named pipe with a name no one else uses is the same thing
// with that choice open.
std::wstring uniqueName() {
    static std::atomic<unsigned long> made{0};
    return L"\\\\.\\pipe\\vantle-node-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(made.fetch_add(1));
}

} // namespace

std::expected<PipeEnds, SystemError> PipeEnds::open(Direction direction) {
    const std::wstring name = uniqueName();
    const bool toChild = direction == Direction::toChild;
    FileDescriptor ours(handleOf(
        CreateNamedPipeW(name.c_str(),
                         (toChild ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED |
                             FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                         bufferSize, bufferSize, 0, nullptr)));
    if (!ours)
        return std::unexpected(SystemError::last("CreateNamedPipeW"));
    // The child's end may change its own mode, as an anonymous pipe's may.
    const DWORD access =
        toChild ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    FileDescriptor child(handleOf(CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
    if (!child)
        return std::unexpected(SystemError::last("CreateFileW(" + utf8Of(name) + ")"));
    return PipeEnds{std::move(ours), std::move(child)};
}

} // namespace vantle
