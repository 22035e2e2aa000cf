/*
 * Passes a child's standard output and error to handlers as they arrive, using one poll over both
 * pipes and the process's exit handle. Until the process ends the wait has no limit; afterwards
 * reading goes on until both pipes close or the drain limit passes, as a descendant may still hold
 * them open.
 */
#include "Platform/ProcessOutputs.h"

#include "Platform/posix/DescriptorNumber.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace vantle {

namespace {

using Clock = std::chrono::steady_clock;

// Hands what the pipe holds to `handle`; closes the pipe at its end or on an error.
void readSome(FileDescriptor& pipe, const std::function<void(std::string_view)>& handle) {
    char buffer[65536];
    const ssize_t count = ::read(descriptorOf(pipe), buffer, sizeof buffer);
    if (count > 0)
        handle(std::string_view(buffer, static_cast<std::size_t>(count)));
    else if (count == 0 || (errno != EINTR && errno != EAGAIN))
        pipe.reset();
}

int pollTimeoutUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

void ProcessOutputs::read(Process& process, const Handlers& handlers, std::chrono::milliseconds drainLimit) {
    FileDescriptor output = std::move(process.standardOutput);
    FileDescriptor error = std::move(process.standardError);
    bool ended = false;
    Clock::time_point giveUpAt{};
    // If both pipes close before the exit is seen, the loop finishes without calling `ended`.
    while (output || error) {
        // An exit handle stays readable once the process has ended and would wake every later
        // poll, so its slot becomes -1, which poll skips. That also keeps `ended` to one call.
        pollfd watches[] = {{descriptorOf(output), POLLIN, 0},
                            {descriptorOf(error), POLLIN, 0},
                            {ended ? -1 : descriptorOf(process.exitHandle()), POLLIN, 0}};
        const int ready = ::poll(watches, 3, ended ? pollTimeoutUntil(giveUpAt) : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        if (watches[2].revents != 0) {
            ended = true;
            // Later output does not extend this: with a limit of 200 ms, a chunk at 150 ms leaves
            // 50 ms.
            giveUpAt = Clock::now() + drainLimit;
            handlers.ended();
        }
        if (watches[0].revents != 0)
            readSome(output, handlers.output);
        if (watches[1].revents != 0)
            readSome(error, handlers.error);
    }
}

} // namespace vantle
