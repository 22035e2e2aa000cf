#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/ProcessID.h"
#include "Platform/SystemError.h"
#include "Platform/TerminalSize.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace vantle {

// The near end of a pseudo terminal pair. A child started on the far end (Process::Launch::terminal)
// reads what is written here and its output is read here. Any number of duplicates of the near end
// may be open; the pair lives until the last is closed.
class PseudoTerminal {
public:
    // Reads the terminal's output on one thread; any other thread may stop it.
    class Reader {
    public:
        // Blocks until output comes, then takes what else is already waiting, up to `capacity`: the
        // count read, or 0 once the terminal has no writer left or stop() was called, whichever came
        // first.
        std::size_t read(char* buffer, std::size_t capacity);
        // Makes the current or next read return 0. Any thread.
        void stop();

    private:
        friend class PseudoTerminal;
        std::size_t readWaiting(char* buffer, std::size_t capacity);
        Reader(FileDescriptor near, FileDescriptor wake) : near(std::move(near)), wake(std::move(wake)) {}

        FileDescriptor near;
        FileDescriptor wake;
    };

    // A new pair of the given size whose line discipline knows its input is UTF-8.
    static std::expected<PseudoTerminal, SystemError> open(TerminalSize size);

    const FileDescriptor& nearEnd() const { return near; }
    // The path a child opens to reach the far end.
    const std::string& farEndPath() const { return farPath; }
    // Another descriptor of the near end, so that reading, writing and control can close theirs
    // independently.
    std::expected<FileDescriptor, SystemError> duplicate() const;
    // A reader over a duplicate of the near end.
    std::expected<std::unique_ptr<Reader>, SystemError> reader() const;

    // Whether writing `input` makes the terminal discard the output it holds for its reader: the input
    // carries the terminal's interrupt character while that character signals the program in front
    // (ISIG) and the terminal is not told to keep its output then (NOFLSH). Read from the terminal's
    // current modes, which its program may change at any time.
    static bool discardsOutputOn(SystemHandle nearEnd, std::string_view input);
    // Whether output the terminal's program wrote waits to be read.
    static bool hasOutputWaiting(SystemHandle nearEnd);
    // Tells the terminal its new size; the kernel lets the program in front know (SIGWINCH).
    static void resize(SystemHandle nearEnd, TerminalSize size);
    // What a terminal window's closing does: the group in front and the session's leader are told
    // the line hung up (SIGHUP, and SIGCONT so that stopped jobs hear it).
    static void hangUp(SystemHandle nearEnd, ProcessID session);

private:
    PseudoTerminal(FileDescriptor near, std::string farPath)
        : near(std::move(near)), farPath(std::move(farPath)) {}

    FileDescriptor near;
    std::string farPath;
};

} // namespace vantle
