#include "Platform/TerminalEngine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vterm.h>

namespace vantle {

namespace {

constexpr std::uint32_t wideContinuation = static_cast<std::uint32_t>(-1);

void appendUTF8(std::string& text, std::uint32_t codePoint) {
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

} // namespace

struct TerminalEngine::Callbacks {
    static int pushScrollback(int cols, const VTermScreenCell* cells, void* user) {
        auto& engine = *static_cast<TerminalEngine*>(user);
        if (engine.scrollbackLimit == 0) {
            return 1;
        }
        std::u32string line;
        line.reserve(cols);
        for (int col = 0; col < cols; ++col) {
            line.push_back(cells[col].chars[0]);
        }
        while (!line.empty() && line.back() == 0) {
            line.pop_back();
        }
        if (engine.scrollback.size() == engine.scrollbackLimit) {
            engine.scrollback.pop_front();
        }
        engine.scrollback.push_back(std::move(line));
        return 1;
    }

    static int popScrollback(int cols, VTermScreenCell* cells, void* user) {
        auto& engine = *static_cast<TerminalEngine*>(user);
        if (engine.scrollback.empty()) {
            return 0;
        }
        const std::u32string line = std::move(engine.scrollback.back());
        engine.scrollback.pop_back();
        for (int col = 0; col < cols; ++col) {
            VTermScreenCell& cell = cells[col];
            std::memset(&cell, 0, sizeof cell);
            cell.chars[0] = col < static_cast<int>(line.size()) ? line[col] : 0;
            // libvterm steps through a restored row by the cells' widths.
            const bool wide = col + 1 < static_cast<int>(line.size()) && line[col + 1] == wideContinuation;
            cell.width = wide ? 2 : 1;
        }
        return 1;
    }

    static int unrecognisedCommand(const char* command, std::size_t length, void* user) {
        static_cast<TerminalEngine*>(user)->answerColourQuery(std::string_view(command, length));
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user) {
        static_cast<TerminalEngine*>(user)->answer(std::string_view(bytes, length));
    }
};

TerminalEngine::TerminalEngine(TerminalSize size, int scrollbackLines, Reply reply)
    : terminal(vterm_new(size.rows, size.cols)), reply(std::move(reply)), scrollbackLimit(scrollbackLines) {
    setUp();
}

TerminalEngine::~TerminalEngine() {
    vterm_free(terminal);
}

void TerminalEngine::setUp() {
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks table{};
        table.sb_pushline = &Callbacks::pushScrollback;
        table.sb_popline = &Callbacks::popScrollback;
        return table;
    }();
    static const VTermParserCallbacks fallbacks = [] {
        VTermParserCallbacks table{};
        table.osc = &Callbacks::unrecognisedCommand;
        return table;
    }();
    vterm_set_utf8(terminal, 1);
    vterm_output_set_callback(terminal, &Callbacks::output, this);
    screen = vterm_obtain_screen(terminal);
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
}

void TerminalEngine::feed(std::string_view bytes) {
    const std::string_view whole = boundary.complete(bytes);
    if (!whole.empty()) {
        vterm_input_write(terminal, whole.data(), whole.size());
    }
}

void TerminalEngine::restart() {
    boundary.reset();
    scrollback.clear();
    vterm_screen_reset(screen, 1);
}

void TerminalEngine::resize(TerminalSize size) {
    vterm_set_size(terminal, size.rows, size.cols);
}

TerminalSize TerminalEngine::size() const {
    TerminalSize size;
    vterm_get_size(terminal, &size.rows, &size.cols);
    return size;
}

std::string TerminalEngine::row(int index) const {
    std::string text;
    const int cols = size().cols;
    text.reserve(cols);
    VTermScreenCell cell;
    for (int col = 0; col < cols; ++col) {
        if (!vterm_screen_get_cell(screen, VTermPos{index, col}, &cell)) {
            break;
        }
        if (cell.chars[0] == wideContinuation) {
            continue;
        }
        if (cell.chars[0] == 0) {
            text.push_back('\0');
            continue;
        }
        for (int part = 0; part < VTERM_MAX_CHARS_PER_CELL && cell.chars[part] != 0; ++part) {
            appendUTF8(text, cell.chars[part]);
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
    VTermState* state = vterm_obtain_state(terminal);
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
