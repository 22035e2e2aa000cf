#pragma once

#include "Platform/TerminalSize.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace vantle {

// The cells of a terminal's screen: the main screen, the alternate one that full-screen programs draw
// on, and the rows the main screen scrolled off its top. Scrolling whole rows moves the rows rather than
// their cells, so output that scrolls line after line costs one cleared row a line, however tall the
// screen. Any area or position is cut to the screen, so no request reaches outside it.
class TerminalGrid {
public:
    static constexpr std::size_t charactersPerCell = 6;
    // Held by the second cell of a wide character.
    static constexpr std::uint32_t wideContinuation = 0xFFFFFFFF;

    // A base character and its combining marks, ended early by 0; an empty cell holds 0 first.
    struct Cell {
        std::array<std::uint32_t, charactersPerCell> characters{};
        // Spared by a selective erase.
        bool guarded = false;
    };

    // Rows [top, bottom) and columns [left, right).
    struct Area {
        int top = 0;
        int bottom = 0;
        int left = 0;
        int right = 0;
    };

    TerminalGrid(TerminalSize size, std::size_t scrollbackLimit);

    TerminalSize size() const { return dimensions; }
    // The visible row; empty past the screen.
    std::span<const Cell> row(int index) const;

    // Writes a character `width` cells wide; `characters` ends with 0 or after `charactersPerCell`.
    void put(int row, int col, const std::uint32_t* characters, int width, bool guarded);
    void erase(Area area, bool selective);
    // Moves what the area shows `up` rows up and `left` columns left (negative: down, right). What is
    // pushed out of the area is gone, what is uncovered is empty, and rows pushed off the top of the main
    // screen go to the scrollback.
    void scroll(Area area, int up, int left);
    void showAlternate(bool shown);
    // A main screen that loses rows first moves as many of its top rows into the scrollback as it takes
    // to keep its last written row in view, though never the cursor's row; one that gains rows takes
    // them back. How many rows the cursor moves down (negative: up).
    int resize(TerminalSize size, int cursorRow);

private:
    // The cells of every row, a row's place in them apart from where the row shows: scrolling reorders
    // the places.
    struct Screen {
        std::vector<Cell> cells;
        std::vector<int> places;
    };

    static Screen blankScreen(TerminalSize size);
    Screen& shown() { return screens[alternate ? 1 : 0]; }
    const Screen& shown() const { return screens[alternate ? 1 : 0]; }
    std::span<Cell> line(Screen& screen, int row) const;
    std::span<Cell> line(int row) { return line(shown(), row); }
    Area clipped(Area area) const;
    void scrollRows(int top, int bottom, int up);
    void moveCells(Area area, int up, int left);
    void keepScrolledOff(std::span<const Cell> row);
    void takeBackScrolledOff(std::span<Cell> row);

    TerminalSize dimensions;
    std::array<Screen, 2> screens;
    bool alternate = false;
    std::size_t scrollbackLimit;
    // Rows scrolled off the top, newest last: each cell's first character, trailing empty cells left out.
    std::deque<std::u32string> scrollback;
};

} // namespace vantle
