#include "VantleNodeKit/Node/Hosting/PTYProcess.h"

#include "Core/ChildEnvironment.h"
#include "Platform/NodeLog.h"
#include "Platform/Process.h"
#include "Platform/Try.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace vantle {

namespace {

using namespace std::chrono_literals;

// How long the screen may take to show the last output read.
constexpr auto settleLimit = 1s;
constexpr auto drainStep = 20ms;
constexpr auto readerLimit = 3s;
// How often the exit watch looks for a kill that has come due.
constexpr auto watchStep = 50ms;

std::map<std::string, std::string> asMap(const std::vector<std::string>& entries) {
    std::map<std::string, std::string> variables;
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        variables.emplace(entry.substr(0, equals),
                          equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    return variables;
}

} // namespace

std::shared_ptr<PTYProcess> PTYProcess::create(int cols, int rows, std::size_t bufferLimit,
                                               AfterExit afterExit, std::size_t inputLimit) {
    return std::shared_ptr<PTYProcess>(new PTYProcess(cols, rows, bufferLimit, afterExit, inputLimit));
}

PTYProcess::PTYProcess(int cols, int rows, std::size_t bufferLimit, AfterExit afterExit,
                       std::size_t inputLimit)
    : afterExit(afterExit), inputLimit(inputLimit), screen(cols, rows),
      ring(bufferLimit), windowSize{cols, rows} {
    // The answers to terminal queries go the way typed input goes, after what is already queued.
    screen.setReply([this](std::string_view bytes) { send(std::string(bytes)); });
}

PTYProcess::~PTYProcess() {
    // The screen may still be fed after the writer has gone; its answers have nowhere to go then.
    screen.setReply(nullptr);
    writer.stop();
    writer.join();
}

void PTYProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment, const std::string& directory) {
    const auto launched = launch(executable, arguments, environment, directory);
    if (launched)
        return;
    NodeLog::error(executable + " 실행 실패: " + launched.error().message());
    const int code = launched.error().code != 0 ? launched.error().code : 1;
    std::thread([self = shared_from_this(), code] {
        if (self->onExit)
            self->onExit(code);
    }).detach();
}

std::expected<void, SystemError> PTYProcess::launch(const std::string& executable,
                                                    const std::vector<std::string>& arguments,
                                                    const std::map<std::string, std::string>& environment,
                                                    const std::string& directory) {
    Size size;
    {
        std::lock_guard guard(lock);
        size = windowSize;
    }
    auto terminal = VANTLE_TRY(PseudoTerminal::open(size));
    auto writing = VANTLE_TRY(terminal.input());
    auto reading = VANTLE_TRY(terminal.reader());

    Process::Launch child{.executable = executable, .arguments = arguments};
    child.environment = asMap(ChildEnvironment::merged(HeadlessScreen::environment(), environment));
    if (!directory.empty())
        child.workingDirectory = directory;
    child.terminal = &terminal;
    auto process = VANTLE_TRY(Process::start(child));

    {
        std::lock_guard guard(lock);
        console = std::move(terminal);
        input = std::move(writing);
        reader = reading.get();
        job = process.get();
        processID = job->pid();
        running = true;
    }
    std::thread(&PTYProcess::readLoop, shared_from_this(), std::move(reading)).detach();
    std::thread(&PTYProcess::waitForExit, shared_from_this(), std::move(process)).detach();
    return {};
}

void PTYProcess::readLoop(std::unique_ptr<PseudoTerminal::Reader> output) {
    std::string buffer(readSize, '\0');
    for (;;) {
        const std::size_t count = output->read(buffer.data(), buffer.size());
        if (count == 0)
            break;
        const std::string_view chunk(buffer.data(), count);
        record(chunk);
        if (onOutput)
            onOutput(chunk);
    }
    {
        std::lock_guard guard(lock);
        reader = nullptr;
    }
    output.reset();
    drained.happen();
}

void PTYProcess::record(std::string_view chunk) {
    std::lock_guard guard(lock);
    ring.append(chunk);
    lastOutput = Clock::now();
    screenFeed.push(chunk, [&] { return ring.tail(ScreenFeed::restartBytes); });
}

void PTYProcess::waitForExit(std::unique_ptr<Process> process) {
    const int code = awaitChild(*process);
    awaitQuietOutput();
    hangUp();
    drained.waitFor(readerLimit);
    screenFeed.settle(settleLimit);
    FileDescriptor closing;
    {
        std::lock_guard guard(lock);
        running = false;
        job = nullptr;
        closing = std::move(input);
    }
    // Whatever the child left running in its session goes with it.
    process->killSession();
    process.reset();
    // After the input already queued, which keeps its descriptor until then.
    writer.post([descriptor = std::make_shared<FileDescriptor>(std::move(closing))] { descriptor->reset(); });
    if (onExit)
        onExit(code);
}

int PTYProcess::awaitChild(Process& process) {
    for (;;) {
        if (const auto status = process.waitFor(watchStep))
            return *status;
        std::lock_guard guard(lock);
        if (killAt && Clock::now() >= *killAt) {
            killAt.reset();
            process.killSession();
        }
    }
}

void PTYProcess::awaitQuietOutput() {
    const auto ended = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now - ended >= afterExit.limit)
            return;
        // Quiet is the terminal's, not the reader's: output left waiting while the reader is busy or
        // kept from running would be lost to the hang-up.
        bool paused = false;
        {
            std::lock_guard guard(lock);
            paused = now - lastOutput >= afterExit.quiet && console && !console->hasOutputWaiting();
        }
        if (now - ended >= afterExit.quiet && paused)
            return;
        // Once nothing holds the terminal open, all its output has been read.
        if (drained.waitFor(drainStep)) {
            return;
        }
    }
}

// What closing a console window does: the programs on it are told, and no more output is read. The
// terminal is hung up outside the lock: closing a Windows pseudo console may wait until the reader,
// which takes the lock for every chunk, has read what the console still holds.
void PTYProcess::hangUp() {
    std::optional<PseudoTerminal> closing;
    ProcessID session;
    {
        std::lock_guard guard(lock);
        closing = std::exchange(console, std::nullopt);
        session = processID;
    }
    if (closing)
        closing->hangUp(session);
    std::lock_guard guard(lock);
    if (reader)
        reader->stop();
}

void PTYProcess::send(std::string bytes) {
    {
        std::lock_guard guard(lock);
        // The writer waits for as long as the program does not read; what waits meanwhile is the node's.
        if (inputWaiting > 0 && inputWaiting + bytes.size() > inputLimit) {
            if (!std::exchange(droppingInput, true))
                NodeLog::error("터미널 프로그램이 읽지 않은 입력이 한도를 넘어 새 입력을 버려요");
            return;
        }
        inputWaiting += bytes.size();
    }
    writer.post([this, bytes = std::move(bytes)] {
        writeInput(bytes);
        std::lock_guard guard(lock);
        inputWaiting -= bytes.size();
        if (inputWaiting == 0)
            droppingInput = false;
    });
}

void PTYProcess::writeInput(const std::string& bytes) {
    SystemHandle handle = SystemHandle::none;
    {
        std::lock_guard guard(lock);
        if (!running || !input)
            return;
        handle = input.handle();
    }
    // Before writing: the modes that count are those the terminal reads the input with.
    const bool discards = PseudoTerminal::discardsOutputOn(handle, bytes);
    // A failed write drops the rest of this chunk; the next is tried afresh.
    if (FileDescriptor::writeAll(handle, bytes) && discards && onOutputDiscarded)
        onOutputDiscarded();
}

void PTYProcess::resize(int cols, int rows) {
    const Size size{std::clamp(cols, 20, 500), std::clamp(rows, 5, 200)};
    screen.resize(size.cols, size.rows);
    std::lock_guard guard(lock);
    windowSize = size;
    if (console)
        console->resize(size);
}

void PTYProcess::redraw(Executor& executor, std::chrono::milliseconds hold) {
    const Size wanted = size();
    resize(wanted.cols - 1, wanted.rows);
    executor.postAfter(hold, [process = weak_from_this(), wanted, narrowed = size()] {
        const auto current = process.lock();
        if (current && current->size() == narrowed)
            current->resize(wanted.cols, wanted.rows);
    });
}

void PTYProcess::terminate(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(lock);
        if (!running)
            return;
        // Before the hang-up, so that an end it brings counts as asked for.
        job->expectEnd();
        killAt = Clock::now() + grace;
    }
    // Not on the caller's thread, which is the node's actor: closing a Windows pseudo console waits
    // until the console has ended, which it does only once the output it still holds has been read, and
    // before Windows 11 24H2 only once its programs have let go of it.
    std::thread(&PTYProcess::hangUp, shared_from_this()).detach();
}

PTYProcess::Size PTYProcess::size() const {
    return screen.size();
}

std::vector<std::string> PTYProcess::screenLines() const {
    return screen.lines();
}

std::string PTYProcess::recentOutput() const {
    std::lock_guard guard(lock);
    return ring.contents();
}

std::optional<ProcessID> PTYProcess::pid() const {
    std::lock_guard guard(lock);
    if (!running)
        return std::nullopt;
    return processID;
}

} // namespace vantle
