// The engine keeps its own grid of cells under libvterm's terminal state; libvterm's own screen, fed the
// same output and resized the same way, must show the same rows. The input is output to feed, cut by
// resizes: a 0xFE byte (never part of UTF-8) and the two bytes after it give the new width and height.
#include "Platform/ControlSequenceLimit.h"
#include "Platform/EscapeBoundary.h"
#include "Platform/TerminalEngine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vterm.h>

using namespace vantle;

namespace {

constexpr int scrollbackLines = 4;

// libvterm's screen, keeping scrolled-off rows as the engine does: each cell's first character.
class ReferenceScreen {
public:
    explicit ReferenceScreen(TerminalSize size) : terminal(vterm_new(size.rows, size.cols)) {
        static const VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks table{};
            table.sb_pushline = &push;
            table.sb_popline = &pop;
            return table;
        }();
        vterm_set_utf8(terminal, 1);
        screen = vterm_obtain_screen(terminal);
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~ReferenceScreen() { vterm_free(terminal); }

    // Through the engine's own filters, so that both parse the same bytes.
    void feed(std::string_view bytes) {
        const std::string_view whole = limit.apply(boundary.complete(bytes));
        vterm_input_write(terminal, whole.data(), whole.size());
    }
    // Only to a new size, with the margins forgotten, the saved cursor brought onto the screen and the
    // cursor put back, as the engine does. libvterm's screen may scroll the cursor off its top here, where
    // the engine keeps it on the screen: false then, since from there on the two part ways.
    bool resize(TerminalSize size) {
        TerminalSize now;
        vterm_get_size(terminal, &now.rows, &now.cols);
        if (size == now)
            return true;
        vterm_set_size(terminal, size.rows, size.cols);
        const VTermPos at = cursor();
        if (at.row < 0)
            return false;
        write("\x1b[r\x1b" "8");
        const VTermPos saved = cursor();
        write(moveTo(std::clamp(saved.row, 0, size.rows - 1), std::clamp(saved.col, 0, size.cols - 1)) +
              "\x1b" "7" + moveTo(at.row, at.col));
        return true;
    }
    VTermPos cursor() const {
        VTermPos position;
        vterm_state_get_cursorpos(vterm_obtain_state(terminal), &position);
        return position;
    }

    // The row as the engine gives it: an empty cell as NUL, a wide character once, a value that is no
    // character as the replacement character.
    std::u32string row(int index) const {
        int rows = 0;
        int cols = 0;
        vterm_get_size(terminal, &rows, &cols);
        std::u32string text;
        VTermScreenCell cell;
        for (int col = 0; col < cols && vterm_screen_get_cell(screen, VTermPos{index, col}, &cell); ++col) {
            if (cell.chars[0] == TerminalGrid::wideContinuation)
                continue;
            if (cell.chars[0] == 0)
                text.push_back(U'\0');
            for (int part = 0; part < VTERM_MAX_CHARS_PER_CELL && cell.chars[part] != 0; ++part) {
                const std::uint32_t point = cell.chars[part];
                const bool character = point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
                text.push_back(character ? static_cast<char32_t>(point) : U'\uFFFD');
            }
        }
        return text;
    }

private:
    static std::string moveTo(int row, int col) {
        return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
    }

    void write(const std::string& bytes) { vterm_input_write(terminal, bytes.data(), bytes.size()); }

    static int push(int cols, const VTermScreenCell* cells, void* user) {
        auto& self = *static_cast<ReferenceScreen*>(user);
        std::u32string line;
        for (int col = 0; col < cols; ++col)
            line.push_back(static_cast<char32_t>(cells[col].chars[0]));
        while (!line.empty() && line.back() == 0)
            line.pop_back();
        if (self.scrollback.size() == scrollbackLines)
            self.scrollback.pop_front();
        self.scrollback.push_back(std::move(line));
        return 1;
    }

    static int pop(int cols, VTermScreenCell* cells, void* user) {
        auto& self = *static_cast<ReferenceScreen*>(user);
        if (self.scrollback.empty())
            return 0;
        const std::u32string line = std::move(self.scrollback.back());
        self.scrollback.pop_back();
        for (int col = 0; col < cols; ++col) {
            std::memset(&cells[col], 0, sizeof cells[col]);
            cells[col].chars[0] = col < static_cast<int>(line.size()) ? line[col] : 0;
            // libvterm writes a wide character's second cell without looking whether the row has one.
            const bool wide = col + 1 < cols && col + 1 < static_cast<int>(line.size()) &&
                              line[col + 1] == TerminalGrid::wideContinuation;
            cells[col].width = wide ? 2 : 1;
        }
        return 1;
    }

    VTerm* terminal;
    VTermScreen* screen;
    EscapeBoundary boundary;
    ControlSequenceLimit limit;
    std::deque<std::u32string> scrollback;
};

std::u32string decoded(std::string_view text) {
    std::u32string code;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (int part = 1; part < length; ++part)
            point = (point << 6) | (static_cast<unsigned char>(text[at + part]) & 0x3F);
        code.push_back(point);
        at += length;
    }
    return code;
}

void compare(const TerminalEngine& engine, const ReferenceScreen& reference) {
    for (int row = 0; row < engine.size().rows; ++row) {
        const std::u32string shown = decoded(engine.row(row));
        const std::u32string expected = reference.row(row);
        if (shown != expected) {
            std::fprintf(stderr, "row %d differs from libvterm's screen\n", row);
            for (const auto& [name, text] : {std::pair{"engine", shown}, std::pair{"libvterm", expected}}) {
                std::fprintf(stderr, "%8s:", name);
                for (const char32_t point : text)
                    std::fprintf(stderr, point >= 0x20 && point < 0x7F ? " %c" : " U+%X", static_cast<unsigned>(point));
                std::fprintf(stderr, "\n");
            }
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr TerminalSize start{30, 8};
    TerminalEngine engine(start, scrollbackLines, nullptr);
    ReferenceScreen reference(start);
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t cut = std::min(input.find('\xFE', at), input.size());
        const std::string_view piece = input.substr(at, cut - at);
        engine.feed(piece);
        reference.feed(piece);
        compare(engine, reference);
        if (cut + 2 >= input.size())
            break;
        // Within the sizes the node gives its terminals.
        const TerminalSize next{20 + static_cast<unsigned char>(input[cut + 1]) % 60,
                                5 + static_cast<unsigned char>(input[cut + 2]) % 20};
        engine.resize(next);
        if (!reference.resize(next))
            break;
        compare(engine, reference);
        at = cut + 3;
    }
    return 0;
}
