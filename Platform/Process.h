#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/ProcessHandle.h"
#include "Platform/ProcessID.h"
#include "Platform/SystemError.h"

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

class PseudoTerminal;

// A child process at the head of a process group of its own, so that ending the group ends whatever
// the child started too. The child inherits none of this process's descriptors but its standard
// streams, and starts with the default signal mask and dispositions whatever this process blocks or
// ignores. The child is reaped only when this object goes, so its process id, and with it the group's,
// cannot be reused by another process while a signal might still be sent to it.
class Process {
public:
    // Where one of the child's standard streams goes.
    enum class Stream { null, pipe };

    struct Launch {
        std::string executable{};             // a path; the search path is not consulted
        std::vector<std::string> arguments{}; // after the program name, which is the executable
        std::optional<std::map<std::string, std::string>> environment{}; // absent: this process's own
        std::optional<std::string> workingDirectory{};                   // absent: this process's own
        Stream input = Stream::null;
        Stream output = Stream::pipe;
        Stream error = Stream::null;
        // A pseudo terminal to start the child on, which outlives the start. When given, the child
        // starts a session of its own with that terminal as its controlling terminal and all three
        // standard streams, and the stream choices above do not apply.
        const PseudoTerminal* terminal = nullptr;
        // Whether a program that the child starts detached (DetachedProcess) outlives the child's end
        // here too. Elsewhere it always does; on Windows the child's job would end it.
        bool startsDetached = false;
    };

    static std::expected<std::unique_ptr<Process>, SystemError> start(const Launch& launch);

    // Takes charge of a child started elsewhere (in a pseudo terminal's session, say) that heads its
    // own process group and has not been waited for.
    static std::expected<std::unique_ptr<Process>, SystemError> adopt(ProcessID id);

    // Kills the group when the child still runs, then reaps the child.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    ProcessID pid() const { return processID; }

    // Whether a process with this id exists, also one of another user or one not yet reaped.
    static bool exists(ProcessID id);

    // This side of the streams launched as pipes; whoever reads or writes them takes them over.
    FileDescriptor standardInput;
    FileDescriptor standardOutput;
    FileDescriptor standardError;

    // Ready once the child has ended, to wait for beside the child's pipes.
    SystemHandle exitHandle() const { return handle.exitHandle(); }

    // Once the child has ended: its exit code; 1 when it died of a signal after terminate() or kill()
    // was called (the end this process asked for); else 128 + the signal. None while it runs.
    std::optional<int> exitStatus();
    // The exit status, waiting at most `limit` for it.
    std::optional<int> waitFor(std::chrono::milliseconds limit);
    int wait();

    // Asks the whole group to end (SIGTERM) and kills what still runs of it after `grace`. Nothing
    // happens when the child has already ended.
    void terminate(std::chrono::milliseconds grace);
    // Kills the whole group at once, also what the child left running after it ended.
    void kill();
    // Kills every process of the child's session, whatever group it moved to, also after the child
    // ended: the tree of a child started in a terminal. A process that started a session of its own
    // has left the tree.
    void killSession();
    // A death by signal from now on is the end this process asked for (exit status 1): for an end
    // brought about otherwise than by terminate() or kill(), such as hanging up the child's terminal.
    void expectEnd();

private:
    Process(ProcessID id, ProcessHandle handle);
    void signalGroup(int signal);

    const ProcessID processID;
    const ProcessHandle handle;
    // Where the system gathers a process tree in an object of its own (a Windows job), the one holding
    // the child and all it starts: ending it ends them all, and so does dropping it. Empty where the
    // group is named by the child's id.
    FileDescriptor job;
    std::mutex lock; // guards the two fields below
    bool endRequested = false;
    std::optional<int> status;
};

} // namespace vantle
