#pragma once

#include "Platform/SystemHandle.h"

#include <string>
#include <string_view>

namespace vantle {

// The process's standard input, output or error, for text people type and read: what the command line
// asks for, its answers and failures, and the log while it has no file. The program's text is UTF-8; a
// Windows console is given it, and read, as UTF-16, since a console takes and shows bytes in its own code
// page, which is seldom UTF-8. A file or a pipe is written and read as the UTF-8 bytes it holds, as every
// stream is on Linux.
class StandardStream {
public:
    static StandardStream input();
    static StandardStream output();
    static StandardStream error();

    // The same rules for something open elsewhere, which stays its owner's.
    explicit StandardStream(SystemHandle handle) : handle(handle) {}

    // Writes all of `text`; what cannot be written is lost, for there is nowhere left to tell.
    void write(std::string_view text) const;

    // One line without its line ending (a CR before the LF included); the empty text at the end of input
    // or when reading fails. Nothing past the line is taken: what follows stays for the next reader.
    std::string readLine() const;

    // Whether the stream is a console, which is given and read the text as UTF-16.
    bool isConsole() const;

private:
    // The next piece of the text, which ends at a line's end at the latest; the empty text at the end of
    // input or when reading fails.
    std::string readPiece() const;

    SystemHandle handle;
};

} // namespace vantle
