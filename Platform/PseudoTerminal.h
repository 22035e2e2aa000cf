#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/ProcessID.h"
#include "Platform/SystemError.h"
#include "Platform/TerminalSize.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>

namespace vantle {

// A pseudo terminal: the near end, where a child started on it (Process::Launch::terminal) gets its
// input from and its output is read, and the terminal itself, which is resized and hung up here. The
// pair lives until this object and every handle taken from it are gone.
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
        Reader(FileDescriptor output, FileDescriptor wake)
            : output(std::move(output)), wake(std::move(wake)) {}

        FileDescriptor output;
        FileDescriptor wake;
    };

    // A new terminal of the given size whose input is taken as UTF-8.
    static std::expected<PseudoTerminal, SystemError> open(TerminalSize size);

    PseudoTerminal(PseudoTerminal&&) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&&) noexcept;
    ~PseudoTerminal();

    // A handle of its own on which the child's input is written, so that the writer closes it
    // independently of the terminal.
    std::expected<FileDescriptor, SystemError> input() const;
    // A reader of the terminal's output, over a handle of its own.
    std::expected<std::unique_ptr<Reader>, SystemError> reader() const;

    // Whether writing `input` to the terminal's input handle makes the terminal discard the output it
    // holds for its reader: the input carries the terminal's interrupt character while that character
    // signals the program in front (ISIG) and the terminal is not told to keep its output then
    // (NOFLSH). Read from the terminal's current modes, which its program may change at any time.
    static bool discardsOutputOn(SystemHandle input, std::string_view bytes);
    // Whether output the terminal's program wrote waits to be read.
    bool hasOutputWaiting() const;
    // Tells the terminal its new size, which the program in front is told of (SIGWINCH).
    void resize(TerminalSize size);
    // What a terminal window's closing does: the program in front and the session's leader are told
    // the line hung up (SIGHUP, and SIGCONT so that stopped jobs hear it), or the console they are
    // attached to is closed. The terminal takes no more resizing afterwards.
    void hangUp(ProcessID session);

private:
    friend class Process; // starts a child on the far end
    // What the system keeps of the pair; each system's bodies define it.
    struct Ends;

    explicit PseudoTerminal(std::unique_ptr<Ends> ends);

    std::unique_ptr<Ends> ends;
};

} // namespace vantle
