#include "Platform/Process.h"

#include "Platform/Try.h"
#include "Platform/posix/CStringList.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Platform/posix/PseudoTerminalEnds.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantle {

namespace {

struct SpawnActions {
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    posix_spawn_file_actions_t actions;
};

struct SpawnAttributes {
    // A child of a terminal heads a session of its own, which makes it head a group too (a session
    // leader may not change its group, so the group is not set as well).
    explicit SpawnAttributes(bool newSession) {
        posix_spawnattr_init(&attributes);
        // Group 0: the child heads a new group with its own id.
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Ignored signals survive exec; the node ignores SIGPIPE, which its children must not inherit.
        posix_spawnattr_setsigdefault(&attributes, &all);
        const short grouping = newSession ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setflags(&attributes, grouping | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    posix_spawnattr_t attributes;
};

// The two ends of one standard stream: the child's, and this process's when the stream is a pipe.
struct StreamEnds {
    FileDescriptor child;
    FileDescriptor ours;
};

// Both ends are close-on-exec, so that a child started by another thread at the same moment cannot
// inherit them and hold the pipe open; the child's copy on its standard stream is not.
std::expected<StreamEnds, SystemError> openStream(Process::Stream stream, int standardDescriptor) {
    if (stream == Process::Stream::null)
        return StreamEnds{};
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::unexpected(SystemError::last("pipe2"));
    FileDescriptor readEnd(handleOf(ends[0])), writeEnd(handleOf(ends[1]));
    if (standardDescriptor == STDIN_FILENO)
        return StreamEnds{std::move(readEnd), std::move(writeEnd)};
    return StreamEnds{std::move(writeEnd), std::move(readEnd)};
}

void attach(SpawnActions& spawn, const StreamEnds& ends, int standardDescriptor) {
    if (ends.child)
        posix_spawn_file_actions_adddup2(&spawn.actions, descriptorOf(ends.child), standardDescriptor);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, standardDescriptor, "/dev/null", O_RDWR, 0);
}

// The session leader opens the terminal after setsid, which makes it the controlling terminal.
void attachTerminal(SpawnActions& spawn, const std::string& terminal) {
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, STDIN_FILENO, STDERR_FILENO);
}

// The session of a running process; none for a process that is gone or a zombie.
std::optional<pid_t> sessionOf(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    // "pid (name) state ppid pgrp session ...": the name may hold anything, so read after its end.
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    char state = 0;
    pid_t parent = 0, group = 0, session = 0;
    fields >> state >> parent >> group >> session;
    if (!fields || state == 'Z')
        return std::nullopt;
    return session;
}

// The ids of the running processes in `session`, from the process table.
std::vector<std::string> sessionMembers(pid_t session) {
    std::vector<std::string> members;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos && sessionOf(name) == session)
            members.push_back(std::move(name));
    }
    return members;
}

} // namespace

Process::Process(ProcessID id, ProcessHandle handle) : processID(id), handle(std::move(handle)) {}

std::expected<std::unique_ptr<Process>, SystemError> Process::start(const Launch& launch) {
    const std::array streams{launch.input, launch.output, launch.error};
    std::array<StreamEnds, 3> ends;
    SpawnActions spawn;
    if (launch.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&spawn.actions, launch.workingDirectory->c_str());
    if (launch.terminal)
        attachTerminal(spawn, launch.terminal->ends->farPath);
    for (int descriptor = 0; descriptor < 3 && !launch.terminal; ++descriptor) {
        auto opened = VANTLE_TRY(openStream(streams[descriptor], descriptor));
        ends[descriptor] = std::move(opened);
        attach(spawn, ends[descriptor], descriptor);
    }

    SpawnAttributes attributes(launch.terminal != nullptr);
    auto arguments = CStringList::command(launch.executable, launch.arguments);
    std::optional<CStringList> environment;
    if (launch.environment)
        environment.emplace(CStringList::environment(*launch.environment));
    pid_t pid = 0;
    // glibc reports a failed exec (a missing file, a missing working folder) as the result here.
    const int failure = ::posix_spawn(&pid, launch.executable.c_str(), &spawn.actions, &attributes.attributes,
                                      arguments.get(), environment ? environment->get() : environ);
    if (failure != 0)
        return std::unexpected(SystemError{"posix_spawn(" + launch.executable + ")", failure});

    auto process = adopt(ProcessID(pid));
    if (!process) {
        ::kill(launch.terminal ? pid : -pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return process;
    }
    (*process)->standardInput = std::move(ends[0].ours);
    (*process)->standardOutput = std::move(ends[1].ours);
    (*process)->standardError = std::move(ends[2].ours);
    return process;
}

std::expected<std::unique_ptr<Process>, SystemError> Process::adopt(ProcessID id) {
    return std::unique_ptr<Process>(new Process(id, VANTLE_TRY(ProcessHandle::open(id))));
}

Process::~Process() {
    if (!exitStatus())
        kill();
    int ignored = 0;
    while (::waitpid(processID.value(), &ignored, 0) < 0 && errno == EINTR) {
    }
}

std::optional<int> Process::exitStatus() {
    std::lock_guard guard(lock);
    if (status)
        return status;
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, which keeps its id reserved until the destructor reaps it.
    if (::waitid(P_PID, static_cast<id_t>(processID.value()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0)
        return std::nullopt;
    if (info.si_code == CLD_EXITED)
        status = info.si_status;
    else
        status = endRequested ? 1 : 128 + info.si_status;
    return status;
}

void Process::signalGroup(int signal) {
    ::kill(-processID.value(), signal);
}

void Process::terminate(std::chrono::milliseconds grace) {
    if (exitStatus())
        return;
    {
        std::lock_guard guard(lock);
        endRequested = true;
    }
    signalGroup(SIGTERM);
    waitFor(grace);
    signalGroup(SIGKILL);
}

void Process::kill() {
    // An end that came first keeps its own status.
    exitStatus();
    {
        std::lock_guard guard(lock);
        endRequested = true;
    }
    signalGroup(SIGKILL);
}

} // namespace vantle

namespace vantle {

void Process::killSession() {
    kill();
    // Each pass kills what the last one found; a member that forks while being killed shows in the next.
    for (int pass = 0; pass < 20; ++pass) {
        const std::vector<std::string> members = sessionMembers(processID.value());
        if (members.empty())
            return;
        for (const std::string& member : members) {
            // Through a descriptor of the process, checked to be in the session once it is open, so
            // that an id freed and reused since the listing is never signalled.
            const auto process = ProcessHandle::open(ProcessID(std::stoi(member)));
            if (process && sessionOf(member) == processID.value())
                process->kill();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Process::exists(ProcessID id) {
    return id.value() > 0 && (::kill(id.value(), 0) == 0 || errno == EPERM);
}

void Process::expectEnd() {
    std::lock_guard guard(lock);
    endRequested = true;
}

} // namespace vantle
