#pragma once

#include "Platform/ControlSequenceLimit.h"
#include "Platform/EscapeBoundary.h"
#include "Platform/TerminalGrid.h"
#include "Platform/TerminalSize.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermState;

namespace vantle {

// An xterm-256color terminal emulation without a view: libvterm reads a program's output and
// answers its terminal queries through `reply`, and the cells it draws are kept in a grid of
// this node's own, which scrolls a line at the cost of one row. Colours and other attributes
// are not kept; nothing reads them. Not thread-safe: the owner serialises every call.
class TerminalEngine {
public:
    using Reply = std::function<void(std::string_view)>;

    TerminalEngine(TerminalSize size, int scrollbackLines, Reply reply);
    ~TerminalEngine();
    TerminalEngine(const TerminalEngine&) = delete;
    TerminalEngine& operator=(const TerminalEngine&) = delete;

    // Any split of the stream is fine: an unfinished character or sequence at the end
    // waits for the next call.
    void feed(std::string_view bytes);
    // Back to a fresh terminal of the same size, as if nothing had been fed.
    void restart();
    void resize(TerminalSize size);
    TerminalSize size() const;

    // The visible row as text, one character per cell: an empty cell gives NUL, a wide
    // character is given once, combining marks stay with their base character.
    std::string row(int index) const;

    // What a program running in this terminal should find in its environment: the
    // terminal's name and colour depth, a UTF-8 locale, and the user's identity entries
    // taken from this process's environment.
    static std::vector<std::string> environment(std::string_view terminalName, bool trueColor);

private:
    // libvterm's callbacks, which reach the members below.
    struct Callbacks;

    struct Release {
        void operator()(VTerm* terminal) const;
    };

    void write(std::string_view bytes);
    void answerColourQuery(std::string_view command);
    void answer(std::string_view bytes);
    void start(TerminalSize size);

    Reply reply;
    std::size_t scrollbackLimit;
    TerminalGrid grid;
    std::unique_ptr<VTerm, Release> terminal;
    VTermState* state = nullptr;
    EscapeBoundary boundary;
    ControlSequenceLimit limit;
};

} // namespace vantle
