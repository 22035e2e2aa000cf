/*
 * Starts a child program with its standard input and output on pipes, feeds it bytes and gathers
 * what it prints. Output passes through one buffer: readMore appends whatever has arrived,
 * readLine cuts lines off its front, and finish hands over what is left. Descriptors and the
 * process id are set to -1 once given up, which is how the destructor knows what remains to close,
 * kill and reap.
 */
#include "PeerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantle {
namespace {

using Clock = std::chrono::steady_clock;

// Negative once the deadline has passed; readMore treats that as zero.
double secondsLeft(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

} // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& arguments) {
    std::signal(SIGPIPE, SIG_IGN); // a peer that exits early must not end the test
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If it inherited the write end
    // of its own input, it would not see end of file after closeInput.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the child gets the default SIGPIPE back.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

PeerProcess::~PeerProcess() {
    closeInput();
    if (output_ >= 0) {
        ::close(output_);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void PeerProcess::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A peer that has closed its input makes the write fail with EPIPE; the rest is dropped
        // and the test goes on to judge the output.
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void PeerProcess::closeInput() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
}

bool PeerProcess::readMore(double timeoutSeconds) {
    pollfd entry{output_, POLLIN, 0};
    int timeout = static_cast<int>(std::max(timeoutSeconds, 0.0) * 1000);
    // False stands alike for time run out, end of output and a failed read.
    if (::poll(&entry, 1, timeout) <= 0) {
        return false;
    }
    char chunk[65536];
    ssize_t got = ::read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

std::optional<std::string> PeerProcess::readLine(double timeoutSeconds) {
    // One deadline covers all the reads, so a peer that trickles bytes cannot extend the wait. An
    // unfinished line stays buffered for the next call.
    Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(timeoutSeconds));
    std::size_t end;
    while ((end = buffered_.find('\n')) == std::string::npos) {
        if (!readMore(secondsLeft(deadline))) {
            return std::nullopt;
        }
    }
    std::string line = buffered_.substr(0, end);
    // With "ab\ncd" buffered, end is 2: "ab" is returned and "cd" stays.
    buffered_.erase(0, end + 1);
    return line;
}

PeerProcess::Result PeerProcess::finish(double timeoutSeconds) {
    Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(timeoutSeconds));
    // Peers that read to end of file exit only after this.
    closeInput();
    while (secondsLeft(deadline) > 0 && readMore(secondsLeft(deadline))) {
    }
    Result result;
    result.output = std::move(buffered_);
    buffered_.clear();
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && secondsLeft(deadline) > 0) {
        ::usleep(10000);
    }
    // A peer not reaped in time keeps its pid_, leaving the kill to the destructor, and exitCode
    // stays -1.
    if (reaped == pid_) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    return result;
}

PeerProcess::Result PeerProcess::run(const std::vector<std::string>& arguments, std::string_view input,
                                     double timeoutSeconds) {
    PeerProcess peer(arguments);
    peer.write(input);
    return peer.finish(timeoutSeconds);
}

} // namespace vantle
