#include "Platform/PseudoTerminal.h"

#include "Platform/Try.h"
#include "Platform/win32/HandleNumber.h"
#include "Platform/win32/PipeEnds.h"
#include "Platform/win32/PseudoTerminalEnds.h"

#include <algorithm>

namespace vantle {

namespace {

COORD coordinatesOf(TerminalSize size) {
    return COORD{static_cast<SHORT>(std::clamp(size.cols, 1, SHRT_MAX)),
                 static_cast<SHORT>(std::clamp(size.rows, 1, SHRT_MAX))};
}

std::expected<FileDescriptor, SystemError> duplicateOf(const FileDescriptor& handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), windowsHandleOf(handle), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return std::unexpected(SystemError::last("DuplicateHandle"));
    return FileDescriptor(handleOf(copy));
}

// One overlapped read into `buffer`, given up when `wake` is set first: the count read, or 0 once the
// pipe has broken or the read was given up.
std::size_t overlappedRead(HANDLE pipe, HANDLE wake, char* buffer, std::size_t capacity) {
    const FileDescriptor done(handleOf(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!done)
        return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = windowsHandleOf(done);
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(capacity, MAXDWORD));
    if (!ReadFile(pipe, buffer, size, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
        return 0;
    const HANDLE waits[] = {wake, windowsHandleOf(done)};
    const DWORD first = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (first != WAIT_OBJECT_0 + 1)
        CancelIoEx(pipe, &overlapped);
    DWORD count = 0;
    const BOOL finished = GetOverlappedResult(pipe, &overlapped, &count, TRUE);
    // A stop wins over waiting output: a closed console passes nothing more on.
    if (first != WAIT_OBJECT_0 + 1 || !finished)
        return 0;
    return count;
}

} // namespace

// The console takes copies of its ends of the two pipes; this process keeps only its own ends, so that
// the output pipe breaks as soon as the console is closed.
std::expected<PseudoTerminal, SystemError> PseudoTerminal::open(TerminalSize size) {
    auto ends = std::make_unique<Ends>();
    HANDLE consoleInput = nullptr;
    HANDLE input = nullptr;
    if (!CreatePipe(&consoleInput, &input, nullptr, 0))
        return std::unexpected(SystemError::last("CreatePipe"));
    const FileDescriptor consoleReads(handleOf(consoleInput));
    ends->input = FileDescriptor(handleOf(input));
    auto output = VANTLE_TRY(PipeEnds::open(PipeEnds::Direction::fromChild));
    ends->output = std::move(output.ours);
    const HRESULT made = CreatePseudoConsole(coordinatesOf(size), consoleInput, windowsHandleOf(output.child),
                                             0, &ends->console);
    if (FAILED(made) || !ends->console) {
        ends->console = nullptr;
        // The code is the HRESULT's bits; a success that gave no console has none.
        return std::unexpected(SystemError{"CreatePseudoConsole", FAILED(made) ? static_cast<int>(made) : 0});
    }
    return PseudoTerminal(std::move(ends));
}

PseudoTerminal::PseudoTerminal(std::unique_ptr<Ends> ends) : ends(std::move(ends)) {}
PseudoTerminal::PseudoTerminal(PseudoTerminal&&) noexcept = default;
PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&&) noexcept = default;
PseudoTerminal::~PseudoTerminal() = default;

std::expected<FileDescriptor, SystemError> PseudoTerminal::input() const {
    return duplicateOf(ends->input);
}

std::expected<std::unique_ptr<PseudoTerminal::Reader>, SystemError> PseudoTerminal::reader() const {
    auto copy = VANTLE_TRY(duplicateOf(ends->output));
    // Manual reset: once stopped, every later read returns at once too.
    FileDescriptor wake(handleOf(CreateEventW(nullptr, TRUE, FALSE, nullptr)));
    if (!wake)
        return std::unexpected(SystemError::last("CreateEventW"));
    return std::unique_ptr<Reader>(new Reader(std::move(copy), std::move(wake)));
}

std::size_t PseudoTerminal::Reader::read(char* buffer, std::size_t capacity) {
    if (WaitForSingleObject(windowsHandleOf(wake), 0) == WAIT_OBJECT_0)
        return 0;
    const std::size_t count =
        overlappedRead(windowsHandleOf(output), windowsHandleOf(wake), buffer, capacity);
    if (count == 0)
        return 0;
    return count + readWaiting(buffer + count, capacity - count);
}

// The console hands its drawing over in small writes of its own (wine's take a few bytes a character);
// during a flood more is already waiting, and taking it now makes one chunk of many for everyone
// downstream. Only what the pipe already holds is asked for, so none of these reads waits.
std::size_t PseudoTerminal::Reader::readWaiting(char* buffer, std::size_t capacity) {
    std::size_t filled = 0;
    while (filled < capacity) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(windowsHandleOf(output), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            break;
        const std::size_t count =
            overlappedRead(windowsHandleOf(output), windowsHandleOf(wake), buffer + filled,
                           std::min<std::size_t>(waiting, capacity - filled));
        if (count == 0)
            break;
        filled += count;
    }
    return filled;
}

void PseudoTerminal::Reader::stop() {
    SetEvent(windowsHandleOf(wake));
}

// Ctrl-C reaches a console program as input or as its console's event, and the console discards none
// of the output it holds for its reader.
bool PseudoTerminal::discardsOutputOn(SystemHandle, std::string_view) {
    return false;
}

bool PseudoTerminal::hasOutputWaiting() const {
    DWORD waiting = 0;
    return PeekNamedPipe(windowsHandleOf(ends->output), nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0;
}

void PseudoTerminal::resize(TerminalSize size) {
    if (ends->console)
        ResizePseudoConsole(ends->console, coordinatesOf(size));
}

// Closing the console ends its programs as closing a console window does, and breaks its output pipe
// once the console has passed on what it still held.
void PseudoTerminal::hangUp(ProcessID) {
    if (ends->console)
        ClosePseudoConsole(std::exchange(ends->console, nullptr));
}

} // namespace vantle
