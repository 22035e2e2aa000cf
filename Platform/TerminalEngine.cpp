#include "Platform/TerminalEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vterm.h>

namespace vantle {

namespace {

// libvterm passes on what it decoded from broken UTF-8 as it is, now and then a value no character has;
// that becomes the replacement character, so a row is always valid UTF-8.
void appendUTF8(std::string& text, std::uint32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = 0xFFFD;
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// xterm's form of a colour in answers: 16 bits a channel.
std::string colourSpecification(const VTermColor& colour) {
    char text[32];
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", colour.rgb.red * 257, colour.rgb.green * 257,
                  colour.rgb.blue * 257);
    return text;
}

VTermPos cursorOf(const VTermState* state) {
    VTermPos position;
    vterm_state_get_cursorpos(state, &position);
    return position;
}

std::string moveTo(VTermPos position) {
    return "\x1b[" + std::to_string(position.row + 1) + ";" + std::to_string(position.col + 1) + "H";
}

TerminalGrid::Area area(VTermRect rect) {
    return {rect.start_row, rect.end_row, rect.start_col, rect.end_col};
}

} // namespace

// What libvterm's terminal state asks of a screen, carried out on the grid. Every callback answers 1:
// the request is done, libvterm has nothing to fall back on.
struct TerminalEngine::Callbacks {
    static TerminalEngine& engine(void* user) { return *static_cast<TerminalEngine*>(user); }

    static int putGlyph(VTermGlyphInfo* glyph, VTermPos position, void* user) {
        engine(user).grid.put(position.row, position.col, glyph->chars, glyph->width, glyph->protected_cell);
        return 1;
    }

    static int scrollArea(VTermRect rect, int downward, int rightward, void* user) {
        engine(user).grid.scroll(area(rect), downward, rightward);
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user) {
        engine(user).grid.erase(area(rect), selective != 0);
        return 1;
    }

    static int setProperty(VTermProp property, VTermValue* value, void* user) {
        if (property == VTERM_PROP_ALTSCREEN)
            engine(user).grid.showAlternate(value->boolean != 0);
        return 1;
    }

    // Called before the state moves its cursor by `delta`, so the cursor still stands where it stood.
    static int resize(int rows, int cols, VTermPos* delta, void* user) {
        TerminalEngine& self = engine(user);
        delta->row += self.grid.resize(TerminalSize{cols, rows}, cursorOf(self.state).row);
        return 1;
    }

    // A row made double width shows only its left half; what stood on the right half is gone. A row off
    // the screen is refused, so that libvterm does not record it past the end of its line table.
    static int setLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* before, void* user) {
        if (row < 0 || row >= engine(user).grid.size().rows)
            return 0;
        const bool changed = now->doublewidth != before->doublewidth || now->doubleheight != before->doubleheight;
        if (changed && now->doublewidth) {
            const int cols = engine(user).grid.size().cols;
            engine(user).grid.erase({row, row + 1, cols / 2, cols}, false);
        }
        return 1;
    }

    static int unrecognisedCommand(const char* command, std::size_t length, void* user) {
        engine(user).answerColourQuery(std::string_view(command, length));
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user) {
        engine(user).answer(std::string_view(bytes, length));
    }
};

void TerminalEngine::Release::operator()(VTerm* terminal) const {
    vterm_free(terminal);
}

TerminalEngine::TerminalEngine(TerminalSize size, int scrollbackLines, Reply reply)
    : reply(std::move(reply)), scrollbackLimit(scrollbackLines), grid(size, scrollbackLimit) {
    start(size);
}

TerminalEngine::~TerminalEngine() = default;

void TerminalEngine::start(TerminalSize size) {
    static const VTermStateCallbacks callbacks = [] {
        VTermStateCallbacks table{};
        table.putglyph = &Callbacks::putGlyph;
        table.scrollrect = &Callbacks::scrollArea;
        table.erase = &Callbacks::erase;
        table.settermprop = &Callbacks::setProperty;
        table.resize = &Callbacks::resize;
        table.setlineinfo = &Callbacks::setLineInfo;
        return table;
    }();
    static const VTermParserCallbacks fallbacks = [] {
        VTermParserCallbacks table{};
        table.osc = &Callbacks::unrecognisedCommand;
        return table;
    }();
    terminal.reset(vterm_new(size.rows, size.cols));
    vterm_set_utf8(terminal.get(), 1);
    vterm_output_set_callback(terminal.get(), &Callbacks::output, this);
    state = vterm_obtain_state(terminal.get());
    vterm_state_set_callbacks(state, &callbacks, this);
    vterm_state_set_unrecognised_fallbacks(state, &fallbacks, this);
    vterm_state_reset(state, 1);
}

// libvterm decodes a write into a stack array of one character for each byte left in it, so a write of
// megabytes would overflow a thread's stack: the stream goes in in pieces of this size, as reads of a
// terminal would bring it.
constexpr std::size_t feedPiece = 16 * 1024;

void TerminalEngine::feed(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += feedPiece) {
        const std::string_view whole = limit.apply(boundary.complete(bytes.substr(at, feedPiece)));
        if (!whole.empty()) {
            write(whole);
        }
    }
}

void TerminalEngine::write(std::string_view bytes) {
    vterm_input_write(terminal.get(), bytes.data(), bytes.size());
}

// A new terminal rather than a reset one, so that nothing a program set survives the fresh start.
void TerminalEngine::restart() {
    const TerminalSize kept = size();
    boundary.reset();
    limit.reset();
    grid = TerminalGrid(kept, scrollbackLimit);
    start(kept);
}

// A resize also forgets the scrolling margins, as xterm's does. libvterm keeps the top margin, and one
// that ends up below the new bottom row makes it move memory by a negative length at the next scroll.
// libvterm also restores a saved cursor where it was saved, however much smaller the screen has become,
// and then reads and writes its line table past the end; so the saved cursor is brought onto the screen
// now, as xterm brings it when it restores it. The cursor is put back where it stood. The same size
// again is no resize: the program hears of none and would not set its margins again.
void TerminalEngine::resize(TerminalSize size) {
    if (size == this->size())
        return;
    vterm_set_size(terminal.get(), size.rows, size.cols);
    const VTermPos cursor = cursorOf(state);
    write("\x1b[r\x1b" "8");
    VTermPos saved = cursorOf(state);
    saved.row = std::clamp(saved.row, 0, size.rows - 1);
    saved.col = std::clamp(saved.col, 0, size.cols - 1);
    write(moveTo(saved) + "\x1b" "7" + moveTo(cursor));
}

TerminalSize TerminalEngine::size() const {
    return grid.size();
}

std::string TerminalEngine::row(int index) const {
    std::string text;
    const auto cells = grid.row(index);
    text.reserve(cells.size());
    for (const TerminalGrid::Cell& cell : cells) {
        if (cell.characters[0] == TerminalGrid::wideContinuation) {
            continue;
        }
        if (cell.characters[0] == 0) {
            text.push_back('\0');
            continue;
        }
        for (const std::uint32_t character : cell.characters) {
            if (character == 0) {
                break;
            }
            appendUTF8(text, character);
        }
    }
    return text;
}

std::vector<std::string> TerminalEngine::environment(std::string_view terminalName, bool trueColor) {
    std::vector<std::string> entries{"TERM=" + std::string(terminalName)};
    if (trueColor) {
        entries.push_back("COLORTERM=truecolor");
    }
    entries.push_back("LANG=en_US.UTF-8");
    for (const char* name : {"LOGNAME", "USER", "DISPLAY", "LC_TYPE", "HOME"}) {
        if (const char* value = std::getenv(name)) {
            entries.push_back(std::string(name) + "=" + value);
        }
    }
    return entries;
}

// Programs ask for the default colours at start to choose a light or a dark theme;
// libvterm leaves these queries unanswered.
void TerminalEngine::answerColourQuery(std::string_view command) {
    const bool foreground = command == "10;?";
    if (!foreground && command != "11;?") {
        return;
    }
    VTermColor defaultForeground;
    VTermColor defaultBackground;
    vterm_state_get_default_colors(state, &defaultForeground, &defaultBackground);
    VTermColor colour = foreground ? defaultForeground : defaultBackground;
    vterm_state_convert_color_to_rgb(state, &colour);
    const std::string text =
        "\x1b]" + std::string(command.substr(0, 2)) + ";" + colourSpecification(colour) + "\x1b\\";
    answer(text);
}

void TerminalEngine::answer(std::string_view bytes) {
    if (reply) {
        reply(bytes);
    }
}

} // namespace vantle
