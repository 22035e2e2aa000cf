#pragma once

#include "Platform/SystemHandle.h"

#include <string_view>

namespace vantle {

// The process's standard output or error, for text people read: the command line's answers and
// failures, and the log while it has no file. The program's text is UTF-8; a Windows console is given
// it as UTF-16, since a console shows bytes in its own code page, which is seldom UTF-8. A file or a
// pipe takes the UTF-8 bytes as they are, as every stream does on Linux.
class StandardStream {
public:
    static StandardStream output();
    static StandardStream error();

    // The same rules for something open elsewhere, which stays its owner's.
    explicit StandardStream(SystemHandle handle) : handle(handle) {}

    // Writes all of `text`; what cannot be written is lost, for there is nowhere left to tell.
    void write(std::string_view text) const;

    // Whether the stream is a console, which is given the text as UTF-16.
    bool isConsole() const;

private:
    SystemHandle handle;
};

} // namespace vantle
