#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/ProcessID.h"
#include "Platform/SystemError.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace vantle {

// A process named by a descriptor that stays with it even when its id is freed and reused: a signal
// sent through the handle never reaches another process.
class ProcessHandle {
public:
    static std::expected<ProcessHandle, SystemError> open(ProcessID id);

    // Asks the process to end (SIGTERM; on Windows, where no such request reaches every process, by
    // setting the stop event that a running node listens for); whether it was asked.
    bool askToEnd() const;
    // Ends the process at once (SIGKILL); whether it was told.
    bool kill() const;
    // Whether this process may ask it to end at all: not one of another user, for a process without
    // privileges.
    bool mayBeEnded() const;
    // Whether the process ends within `limit`, or waits for its end without one. A process that ended
    // but was not yet reaped has ended.
    bool endsWithin(std::optional<std::chrono::milliseconds> limit) const;
    // Ready once the process has ended, to wait for beside other handles.
    SystemHandle exitHandle() const { return handle.handle(); }

private:
    explicit ProcessHandle(FileDescriptor handle) : handle(std::move(handle)) {}

    FileDescriptor handle;
};

} // namespace vantle
