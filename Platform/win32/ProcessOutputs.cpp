/*
 * Passes a child's output and error bytes to the handlers as they arrive, watching both pipes and
 * the process in a single wait. It runs until both pipes have closed or, once the process has
 * ended, until the drain limit passes with nothing ready. The limit is needed because a descendant
 * may hold a pipe open after the child is gone. The pipes are moved out of the process, so its
 * output can be read this way only once.
 */
#include "Platform/ProcessOutputs.h"

#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/PipeTransfer.h"

#include <algorithm>
#include <vector>

namespace vantle {

namespace {

using Clock = std::chrono::steady_clock;

DWORD millisecondsUntil(Clock::time_point deadline) {
    // Rounding up turns 0.4 ms into 1, where 0 would make the loop spin until the deadline. A
    // deadline already past gives 0, and the upper bound stays below INFINITE, which would wait
    // for good.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<decltype(left)>(left, 0, INFINITE - 1));
}

// A pipe that could not be set up for waiting reads as ended at once.
std::unique_ptr<PipeTransfer> transferOver(FileDescriptor pipe) {
    auto transfer = PipeTransfer::over(std::move(pipe));
    return transfer ? std::move(*transfer) : nullptr;
}

} // namespace

void ProcessOutputs::read(Process& process, const Handlers& handlers, std::chrono::milliseconds drainLimit) {
    struct Stream {
        std::unique_ptr<PipeTransfer> pipe;
        const std::function<void(std::string_view)>& handle;
    };
    std::array streams{Stream{transferOver(std::move(process.standardOutput)), handlers.output},
                       Stream{transferOver(std::move(process.standardError)), handlers.error}};
    const auto open = [](const Stream& stream) { return stream.pipe && stream.pipe->isOpen(); };
    bool ended = false;
    Clock::time_point giveUpAt{};
    while (std::ranges::any_of(streams, open)) {
        std::vector<HANDLE> waits;
        std::vector<Stream*> waiting;
        for (Stream& stream : streams) {
            if (!open(stream))
                continue;
            stream.pipe->beginRead();
            // Starting a read closes the pipe if its other end has gone; such a stream has nothing
            // to wait for.
            if (stream.pipe->underWay()) {
                waits.push_back(stream.pipe->event());
                waiting.push_back(&stream);
            }
        }
        if (!ended)
            waits.push_back(windowsHandleOf(process.exitHandle()));
        // Reached only after the exit, when the last open pipes closed in this round; the loop
        // condition then ends the loop.
        if (waits.empty())
            continue;
        const DWORD which = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                                   ended ? millisecondsUntil(giveUpAt) : INFINITE);
        if (which == WAIT_TIMEOUT || which == WAIT_FAILED)
            return;
        // Every stream that is ready is read, not only the first: a busy output must not starve the other.
        for (Stream* stream : waiting) {
            if (WaitForSingleObject(stream->pipe->event(), 0) != WAIT_OBJECT_0)
                continue;
            if (const std::string_view bytes = stream->pipe->finishRead(); !bytes.empty())
                stream->handle(bytes);
        }
        // An ended process's handle stays signalled, so it is left out of later waits, which would
        // otherwise return at once. The deadline is set here once, and later output does not
        // extend it.
        if (!ended && process.exitStatus()) {
            ended = true;
            giveUpAt = Clock::now() + drainLimit;
            handlers.ended();
        }
    }
}

} // namespace vantle
