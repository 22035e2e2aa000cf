#pragma once

#include "Platform/PseudoTerminal.h"

#include <winsock2.h>
// After Winsock's header, which windows.h would otherwise replace by the old one.
#include <windows.h>

namespace vantle {

// On Windows the terminal is a pseudo console fed and read through two pipes; a child is attached to
// the console itself.
struct PseudoTerminal::Ends {
    HPCON console = nullptr; // none once closed
    FileDescriptor input;    // this process's end of the console's input pipe
    FileDescriptor output;   // this process's (overlapped) end of the console's output pipe

    Ends() = default;
    Ends(const Ends&) = delete;
    Ends& operator=(const Ends&) = delete;
    ~Ends() {
        if (console)
            ClosePseudoConsole(console);
    }
};

} // namespace vantle
