#include "Platform/SystemCommandRunner.h"

#include "Platform/Process.h"
#include "Platform/posix/DescriptorNumber.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <unistd.h>

namespace vantle {

namespace {

using Clock = std::chrono::steady_clock;

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the whole node where it is
// not ignored. The signal is held back for this thread, and taken if the write raised it.
ssize_t writeWithoutSignal(int descriptor, std::string_view bytes) {
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    const int writeError = errno;
    if (written < 0 && writeError == EPIPE) {
        const timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return written;
}

// The pipes of one run: the input is written and both outputs are read as they become ready, so that
// a child that writes much before it reads all of its input cannot block on a full pipe.
class PipeExchange {
public:
    PipeExchange(Process& process, std::string_view input)
        : input(std::move(process.standardInput)), pendingInput(input),
          output(std::move(process.standardOutput)), error(std::move(process.standardError)) {
        // The input is written in pieces as the pipe takes them, never blocking the exchange.
        if (this->input)
            ::fcntl(descriptorOf(this->input), F_SETFL, O_NONBLOCK);
    }

    bool outputsOpen() const { return output || error; }

    // Waits at most `limit` for any pipe or for `exitDescriptor` (-1 for none), then moves what is
    // ready; true when `exitDescriptor` became readable.
    bool exchange(std::chrono::milliseconds limit, int exitDescriptor) {
        pollfd watches[] = {{descriptorOf(input), POLLOUT, 0},
                            {descriptorOf(output), POLLIN, 0},
                            {descriptorOf(error), POLLIN, 0},
                            {exitDescriptor, POLLIN, 0}};
        const auto timeout = std::min<std::chrono::milliseconds::rep>(limit.count(), INT_MAX);
        if (::poll(watches, 4, static_cast<int>(timeout)) <= 0)
            return false;
        if (watches[0].revents != 0)
            feedInput();
        readReady(watches[1], watches[2]);
        return watches[3].revents != 0;
    }

    // Takes whatever the outputs hold right now without waiting for more.
    void drain() {
        while (outputsOpen()) {
            pollfd watches[] = {{descriptorOf(output), POLLIN, 0}, {descriptorOf(error), POLLIN, 0}};
            if (::poll(watches, 2, 0) <= 0)
                return;
            readReady(watches[0], watches[1]);
        }
    }

    std::string standardOutput;
    std::string standardError;

private:
    void readReady(const pollfd& outputWatch, const pollfd& errorWatch) {
        if (outputWatch.revents != 0)
            readInto(output, standardOutput);
        if (errorWatch.revents != 0)
            readInto(error, standardError);
    }

    void feedInput() {
        const ssize_t written = writeWithoutSignal(descriptorOf(input), pendingInput);
        if (written > 0)
            pendingInput.remove_prefix(static_cast<size_t>(written));
        const bool retry = written < 0 && (errno == EINTR || errno == EAGAIN);
        // Done, or the child closed its input: either way the child sees the end of its input.
        if (pendingInput.empty() || (written < 0 && !retry))
            input.reset();
    }

    static void readInto(FileDescriptor& pipe, std::string& text) {
        char buffer[65536];
        const ssize_t count = ::read(descriptorOf(pipe), buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || (errno != EINTR && errno != EAGAIN))
            pipe.reset();
    }

    FileDescriptor input;
    std::string_view pendingInput;
    FileDescriptor output;
    FileDescriptor error;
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

    PipeExchange pipes(process, command.input);
    CommandOutput result;
    bool ended = false;
    // The run is over when the child has ended and everything that holds its outputs has closed them.
    while (!ended || pipes.outputsOpen()) {
        const auto left = until(deadline);
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        ended = pipes.exchange(left, ended ? -1 : descriptorOf(process.exitHandle())) || ended;
    }
    if (result.timedOut) {
        process.kill();
        // Processes that left the group may still hold the pipes: take what is there and stop reading.
        pipes.drain();
    }
    result.exitCode = process.wait();
    result.standardOutput = std::move(pipes.standardOutput);
    result.standardError = std::move(pipes.standardError);
    return result;
}

} // namespace vantle
