#pragma once

#include "Platform/TerminalEngine.h"
#include "Platform/TerminalSize.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// A terminal's screen kept without a view: fed everything the program prints, read back
// as one text a visible row, and answering the program's terminal queries through `reply`.
// Every operation holds the screen's lock for its whole work, so a reader never sees half
// of a fed run.
class HeadlessScreen {
public:
    using Reply = std::function<void(std::string_view)>;

    static constexpr int scrollbackLines = 500;

    HeadlessScreen(int cols, int rows);

    // Called with the terminal's answers, from inside `feed` while the lock is held: it
    // must only hand the bytes on.
    void setReply(Reply callback);

    void feed(std::string_view bytes);
    // Starts again from an empty screen fed with `recent` (after falling behind a flood).
    void restart(std::string_view recent);
    void resize(int cols, int rows);
    TerminalSize size() const;
    // One text a visible row, top to bottom: blank cells as spaces, trailing spaces removed.
    std::vector<std::string> lines() const;

    // The terminal's own entries for a child's environment (xterm-256color, true colour).
    static std::vector<std::string> environment();

private:
    void answer(std::string_view bytes);

    mutable std::mutex lock;
    Reply reply;
    TerminalEngine engine;
};

} // namespace vantle
