#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/OnceEvent.h"
#include "Platform/ProcessID.h"
#include "Platform/PseudoTerminal.h"
#include "Platform/TerminalSize.h"
#include "Platform/ThreadExecutor.h"
#include "VantleNodeKit/Node/Hosting/ByteRing.h"
#include "VantleNodeKit/Node/Hosting/HeadlessScreen.h"
#include "VantleNodeKit/Node/Hosting/ScreenFeed.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

class Process;

// One terminal program (a claude session, a shell) in a pseudo terminal of its own, with everything
// it starts in its session. Its output is read on a thread of its own into a ring of recent output,
// handed to the owner, and fed to a headless screen that answers the program's terminal queries. Its
// input goes through one serial queue, in call order. Its end is reported once the output still on
// its way has been read, and whatever it left running is ended with it. One child per object.
class PTYProcess : public std::enable_shared_from_this<PTYProcess> {
public:
    using Size = TerminalSize;

    static constexpr std::size_t defaultBufferLimit = 2 * 1024 * 1024;
    static constexpr std::size_t readSize = 64 * 1024;
    // How much input may wait for a program that does not read it: far more than anyone types or pastes
    // at once, and a bound on what a device that keeps sending can make the node hold.
    static constexpr std::size_t defaultInputLimit = 4 * 1024 * 1024;

    // How long output is still read after the child has ended, while it keeps coming: until it pauses
    // for `quiet`, for `limit` at most, and no longer once nothing holds the terminal open.
    struct AfterExit {
        std::chrono::milliseconds quiet;
        std::chrono::milliseconds limit;
    };
    static constexpr AfterExit defaultAfterExit{std::chrono::milliseconds(100), std::chrono::seconds(1)};

    static std::shared_ptr<PTYProcess> create(int cols, int rows,
                                              std::size_t bufferLimit = defaultBufferLimit,
                                              AfterExit afterExit = defaultAfterExit,
                                              std::size_t inputLimit = defaultInputLimit);
    ~PTYProcess();
    PTYProcess(const PTYProcess&) = delete;
    PTYProcess& operator=(const PTYProcess&) = delete;

    // Set before start. Called on the reader thread with every chunk read; it must not block for long.
    std::function<void(std::string_view)> onOutput;
    // Set before start. Called on the input's thread when input just written made the terminal discard the
    // output it held for its reader (the interrupt character, while the terminal flushes on it), so that
    // the owner can discard what it holds for the program's readers in the same way.
    std::function<void()> onOutputDiscarded;
    // Set before start. Called once when the child has ended (or could not be started) with its exit
    // code: 1 when terminate() ended it, 128 + the signal when another signal did.
    std::function<void(int)> onExit;

    // Never fails to the caller: a child that cannot be started is logged and reported through onExit
    // from another thread. The executable is a path; the search path is not consulted.
    void start(const std::string& executable, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, const std::string& directory);
    // Queues the bytes for the child's input and returns at once; dropped when it does not run, and
    // dropped whole when they would take the input already waiting for the child past the input limit.
    void send(std::string bytes);
    // Columns are kept to 20 to 500, rows to 5 to 200.
    void resize(int cols, int rows);
    // Makes the program draw its whole screen again: one column narrower, and back after `hold` on
    // `executor` unless the size was set anew meanwhile (a device that attaches sends its own at once).
    void redraw(Executor& executor, std::chrono::milliseconds hold);
    // Hangs up the terminal at once, and kills the child's whole session when it still runs after
    // `grace`. Nothing happens when the child has ended. Returns without waiting for the system: the
    // hang-up goes on on a thread of its own.
    void terminate(std::chrono::milliseconds grace);

    Size size() const;
    std::vector<std::string> screenLines() const;
    std::string recentOutput() const;
    // The child's process id while it runs.
    std::optional<ProcessID> pid() const;

private:
    using Clock = std::chrono::steady_clock;

    PTYProcess(int cols, int rows, std::size_t bufferLimit, AfterExit afterExit, std::size_t inputLimit);

    std::expected<void, SystemError> launch(const std::string& executable, const std::vector<std::string>& arguments,
                                            const std::map<std::string, std::string>& environment,
                                            const std::string& directory);
    void readLoop(std::unique_ptr<PseudoTerminal::Reader> reader);
    void record(std::string_view chunk);
    void waitForExit(std::unique_ptr<Process> process);
    int awaitChild(Process& process);
    void awaitQuietOutput();
    void hangUp();
    void writeInput(const std::string& bytes);

    const AfterExit afterExit;
    const std::size_t inputLimit;
    HeadlessScreen screen;
    ScreenFeed screenFeed{screen};

    mutable std::mutex lock; // guards the fields below
    ByteRing ring;
    Size windowSize;
    std::optional<PseudoTerminal> console; // for resizing and hanging up; taken out by whoever hangs up
    FileDescriptor input;   // written only on the writer thread, which also closes it
    PseudoTerminal::Reader* reader = nullptr; // owned by the reader thread while it runs
    Process* job = nullptr;                   // owned by the exit watch while the child runs
    ProcessID processID;
    bool running = false;
    std::optional<Clock::time_point> killAt;
    Clock::time_point lastOutput{};
    std::size_t inputWaiting = 0; // bytes sent and not yet written
    bool droppingInput = false;   // since the input last went past the limit

    OnceEvent drained;
    // Last, so that it stops first: its jobs reach the fields above.
    ThreadExecutor writer;
};

} // namespace vantle
