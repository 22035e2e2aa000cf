#include "Platform/SystemCommandRunner.h"

#include "Platform/Process.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/PipeTransfer.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace vantle {

namespace {

using Clock = std::chrono::steady_clock;

// The pipes of one run: the input is written and both outputs are read as they become ready, so that
// a child that writes much before it reads all of its input cannot block on a full pipe.
class PipeExchange {
public:
    static std::expected<PipeExchange, SystemError> over(Process& process, std::string_view input) {
        PipeExchange exchange(input);
        for (auto [pipe, transfer] : {std::pair{&process.standardInput, &exchange.input},
                                      std::pair{&process.standardOutput, &exchange.output},
                                      std::pair{&process.standardError, &exchange.error}}) {
            if (!pipe->isOpen())
                continue;
            auto made = PipeTransfer::over(std::move(*pipe));
            if (!made)
                return std::unexpected(made.error());
            *transfer = std::move(*made);
        }
        return exchange;
    }

    bool outputsOpen() const { return isOpen(output) || isOpen(error); }

    // Waits at most `limit` for any pipe or for `exit` (none: not watched), then moves what is ready;
    // true when `exit` was set.
    bool exchange(std::chrono::milliseconds limit, HANDLE exit) {
        feedInput();
        output->beginRead();
        error->beginRead();
        std::vector<HANDLE> waits;
        for (const auto* transfer : {&input, &output, &error}) {
            if (isOpen(*transfer) && (*transfer)->underWay())
                waits.push_back((*transfer)->event());
        }
        if (exit)
            waits.push_back(exit);
        if (waits.empty())
            return false;
        const auto timeout =
            static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INFINITE - 1));
        if (WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, timeout) ==
            WAIT_TIMEOUT)
            return false;
        takeReady();
        return exit && WaitForSingleObject(exit, 0) == WAIT_OBJECT_0;
    }

    // Takes whatever the outputs hold right now without waiting for more.
    void drain() {
        for (;;) {
            output->beginRead();
            error->beginRead();
            const bool ready = isReady(output) || isReady(error);
            if (!ready)
                return;
            takeReady();
        }
    }

    std::string standardOutput;
    std::string standardError;

private:
    explicit PipeExchange(std::string_view input) : pendingInput(input) {}

    static bool isOpen(const std::unique_ptr<PipeTransfer>& transfer) {
        return transfer && transfer->isOpen();
    }
    static bool isReady(const std::unique_ptr<PipeTransfer>& transfer) {
        return isOpen(transfer) && transfer->underWay() &&
               WaitForSingleObject(transfer->event(), 0) == WAIT_OBJECT_0;
    }

    void takeReady() {
        if (isReady(input))
            pendingInput.remove_prefix(std::min(input->finishWrite(), pendingInput.size()));
        if (isReady(output))
            standardOutput.append(output->finishRead());
        if (isReady(error))
            standardError.append(error->finishRead());
    }

    // Done, or the child closed its input: either way the child sees the end of its input.
    void feedInput() {
        if (!isOpen(input) || input->underWay())
            return;
        if (pendingInput.empty())
            input->close();
        else
            input->beginWrite(pendingInput.substr(0, PipeTransfer::readSize));
    }

    std::string_view pendingInput;
    std::unique_ptr<PipeTransfer> input;
    std::unique_ptr<PipeTransfer> output;
    std::unique_ptr<PipeTransfer> error;
};

std::chrono::milliseconds until(Clock::time_point deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

} // namespace

std::expected<CommandOutput, SystemError> SystemCommandRunner::run(const Command& command) {
    const auto deadline = Clock::now() + command.timeLimit;
    auto started =
        Process::start({command.executable, command.arguments, command.environment, command.workingDirectory,
                        command.input.empty() ? Process::Stream::null : Process::Stream::pipe,
                        Process::Stream::pipe, Process::Stream::pipe});
    if (!started)
        return std::unexpected(started.error());
    Process& process = **started;

    auto pipes = PipeExchange::over(process, command.input);
    if (!pipes)
        return std::unexpected(pipes.error());
    CommandOutput result;
    bool ended = false;
    // The run is over when the child has ended and everything that holds its outputs has closed them.
    while (!ended || pipes->outputsOpen()) {
        const auto left = until(deadline);
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        ended = pipes->exchange(left, ended ? nullptr : windowsHandleOf(process.exitHandle())) || ended;
    }
    if (result.timedOut) {
        process.kill();
        // Processes that left the job may still hold the pipes: take what is there and stop reading.
        pipes->drain();
    }
    result.exitCode = process.wait();
    result.standardOutput = std::move(pipes->standardOutput);
    result.standardError = std::move(pipes->standardError);
    return result;
}

} // namespace vantle
