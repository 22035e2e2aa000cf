#pragma once

#include "Platform/EscapeBoundary.h"
#include "Platform/TerminalSize.h"

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace vantle {

// An xterm-256color terminal emulation without a view, over libvterm: fed a program's
// output, it keeps the screen and answers the program's terminal queries through `reply`.
// Not thread-safe: the owner serialises every call.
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

    void answerColourQuery(std::string_view command);
    void answer(std::string_view bytes);
    void setUp();

    VTerm* terminal = nullptr;
    VTermScreen* screen = nullptr;
    Reply reply;
    EscapeBoundary boundary;
    std::size_t scrollbackLimit;
    // Rows scrolled off the top, newest last; a wide character's second cell is -1.
    std::deque<std::u32string> scrollback;
};

} // namespace vantle
