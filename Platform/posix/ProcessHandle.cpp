/*
 * Refers to a process through a pidfd, which stays bound to that one process even if its id is
 * reused. Signals go through the descriptor, and waiting for the end is a poll on it, since it
 * turns readable when the process ends.
 */
#include "Platform/ProcessHandle.h"

#include "Platform/posix/DescriptorNumber.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantle {

std::expected<ProcessHandle, SystemError> ProcessHandle::open(ProcessID id) {
    // By system call: glibc 2.36 declares its wrapper without C linkage.
    FileDescriptor handle(handleOf(static_cast<int>(::syscall(SYS_pidfd_open, id.value(), 0))));
    if (!handle)
        return std::unexpected(SystemError::last("pidfd_open"));
    return ProcessHandle(std::move(handle));
}

namespace {

bool sendSignal(const FileDescriptor& handle, int signal) {
    return ::syscall(SYS_pidfd_send_signal, descriptorOf(handle), signal, nullptr, 0) == 0;
}

} // namespace

bool ProcessHandle::askToEnd() const {
    return sendSignal(handle, SIGTERM);
}

bool ProcessHandle::kill() const {
    return sendSignal(handle, SIGKILL);
}

// Only a refusal for lack of permission gives false; a process that has already ended fails with
// ESRCH and so gives true.
bool ProcessHandle::mayBeEnded() const {
    // Signal 0 is checked like any signal and sent to no one.
    return sendSignal(handle, 0) || errno != EPERM;
}

bool ProcessHandle::endsWithin(std::optional<std::chrono::milliseconds> limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    for (;;) {
        int timeout = -1;
        if (limit) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of giving up early. Past the
            // deadline it is held at 0, because a negative timeout would wait without limit.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd watch{descriptorOf(handle), POLLIN, 0};
        const int ready = ::poll(&watch, 1, timeout);
        // After an interrupting signal the loop works out the time left again; a timeout or
        // another error gives false.
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

} // namespace vantle
