/*
 * Keeps two screens of cells and the rows scrolled off the main one, and draws, erases, scrolls
 * and resizes on them. A screen stores its cells in one block plus a table of places that says
 * which slot of the block a visible row occupies, so rows are reached through that table. Areas
 * are cut to the screen first; a scroll then either reorders places, when it moves full-width rows
 * up or down, or copies cells. Rows leaving the top of the main screen go to the scrollback, and a
 * resize that adds rows takes them back.
 */
#include "Platform/TerminalGrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <type_traits>

namespace vantle {

namespace {

// Only the first character decides, so the second half of a wide character counts as written: its
// marker is not 0.
bool isBlank(std::span<const TerminalGrid::Cell> row) {
    return std::ranges::all_of(row, [](const TerminalGrid::Cell& cell) { return cell.characters[0] == 0; });
}

// An empty cell is all zero bytes, and clearing is most of what a scrolled line costs.
static_assert(std::is_trivially_copyable_v<TerminalGrid::Cell>);
void clear(std::span<TerminalGrid::Cell> cells) {
    std::memset(static_cast<void*>(cells.data()), 0, cells.size_bytes());
}

// `cols` has to be the width the screen was laid out with. If row 0 has place 3 and there are 80
// columns, its cells start at 240.
template <class Screen>
auto cellsOf(Screen& screen, int row, int cols) {
    return std::span(screen.cells).subspan(static_cast<std::size_t>(screen.places[row]) * cols, cols);
}

} // namespace

TerminalGrid::TerminalGrid(TerminalSize size, std::size_t scrollbackLimit)
    : dimensions(size), screens{blankScreen(size), blankScreen(size)}, scrollbackLimit(scrollbackLimit) {}

TerminalGrid::Screen TerminalGrid::blankScreen(TerminalSize size) {
    const int rows = std::max(size.rows, 0);
    Screen screen{std::vector<Cell>(static_cast<std::size_t>(rows) * std::max(size.cols, 0)),
                  std::vector<int>(rows)};
    // Row n starts in slot n. Scrolling only permutes these numbers, so no two rows ever share a
    // slot.
    std::iota(screen.places.begin(), screen.places.end(), 0);
    return screen;
}

std::span<const TerminalGrid::Cell> TerminalGrid::row(int index) const {
    if (index < 0 || index >= dimensions.rows)
        return {};
    return cellsOf(shown(), index, dimensions.cols);
}

std::span<TerminalGrid::Cell> TerminalGrid::line(Screen& screen, int row) const {
    return cellsOf(screen, row, dimensions.cols);
}

void TerminalGrid::put(int row, int col, const std::uint32_t* characters, int width, bool guarded) {
    if (row < 0 || row >= dimensions.rows || col < 0 || col >= dimensions.cols)
        return;
    const std::span<Cell> cells = line(row);
    Cell& cell = cells[col];
    // The whole cell is replaced, so combining marks of the character that stood here do not stay
    // behind a shorter one.
    cell = Cell{.guarded = guarded};
    for (std::size_t at = 0; at < charactersPerCell && characters[at] != 0; ++at)
        cell.characters[at] = characters[at];
    // A wide character put in the last column gets no second cell; nothing wraps to the next row.
    for (int next = col + 1; next < col + width && next < dimensions.cols; ++next)
        cells[next] = Cell{.characters = {wideContinuation}};
}

void TerminalGrid::erase(Area area, bool selective) {
    area = clipped(area);
    for (int row = area.top; row < area.bottom; ++row) {
        for (Cell& cell : line(row).subspan(area.left, area.right - area.left)) {
            if (!(selective && cell.guarded))
                cell = Cell{};
        }
    }
}

void TerminalGrid::scroll(Area area, int up, int left) {
    area = clipped(area);
    const int height = area.bottom - area.top;
    const int width = area.right - area.left;
    if ((up == 0 && left == 0) || height <= 0 || width <= 0)
        return;
    if (std::abs(up) >= height || std::abs(left) >= width)
        erase(area, false);
    else if (left == 0 && area.left == 0 && area.right == dimensions.cols)
        scrollRows(area.top, area.bottom, up);
    else
        moveCells(area, up, left);
}

// Neither screen is cleared or copied here, so the main screen shows its old cells again when the
// alternate one is left.
void TerminalGrid::showAlternate(bool shown) {
    alternate = shown;
}

int TerminalGrid::resize(TerminalSize size, int cursorRow) {
    int cursorMoves = 0;
    if (!alternate && size.rows < dimensions.rows) {
        int lastKept = dimensions.rows - 1;
        // Blank rows below the cursor are given up first. Going from 24 rows to 20 with the cursor
        // and the last text on row 21, this stops at 21, so 21 + 1 - 20 = 2 rows scroll off and
        // the result is -2.
        while (lastKept >= size.rows && lastKept != cursorRow && isBlank(line(lastKept)))
            --lastKept;
        // Never past the cursor's row, which has to stay on the screen: rows below it that do not fit are
        // cut instead.
        if (const int overflow = std::min(lastKept + 1 - size.rows, cursorRow); overflow > 0) {
            scroll(Area{0, dimensions.rows, 0, dimensions.cols}, overflow, 0);
            cursorMoves -= overflow;
        }
    }
    for (Screen& screen : screens) {
        Screen resized = blankScreen(size);
        const int rows = std::min(size.rows, dimensions.rows);
        const int cols = std::min(size.cols, dimensions.cols);
        // The old rows are read through their places and written in visible order, which matches
        // the fresh screen's places. `dimensions` must still hold the old size here, because
        // line() finds the old rows by the old width.
        for (int row = 0; row < rows; ++row)
            std::ranges::copy(line(screen, row).first(cols), resized.cells.begin() + row * size.cols);
        screen = std::move(resized);
    }
    const int added = size.rows - dimensions.rows;
    dimensions = size;
    // Each pass opens an empty row at the top and fills it with the newest kept row, so the rows
    // return in their old order. Four added rows with two in the scrollback give two passes and a
    // result of 2.
    for (int row = 0; !alternate && row < added && !scrollback.empty(); ++row) {
        scrollRows(0, dimensions.rows, -1);
        takeBackScrolledOff(line(0));
        ++cursorMoves;
    }
    return cursorMoves;
}

TerminalGrid::Area TerminalGrid::clipped(Area area) const {
    // The far edges are clamped against the near ones, so a reversed area becomes empty instead of
    // negative: on 24 rows, 5 to 3 becomes 5 to 5.
    area.top = std::clamp(area.top, 0, dimensions.rows);
    area.bottom = std::clamp(area.bottom, area.top, dimensions.rows);
    area.left = std::clamp(area.left, 0, dimensions.cols);
    area.right = std::clamp(area.right, area.left, dimensions.cols);
    return area;
}

// Whole rows of the screen: the rows change places, and only the uncovered ones are cleared.
void TerminalGrid::scrollRows(int top, int bottom, int up) {
    std::vector<int>& places = shown().places;
    const auto first = places.begin() + top;
    const auto last = places.begin() + bottom;
    if (up > 0) {
        // Saved before the rotation, while the indices still name the departing rows, and from the
        // top down, so that the newest ends up last.
        if (top == 0 && !alternate) {
            for (int row = 0; row < up; ++row)
                keepScrolledOff(line(row));
        }
        // Places 0 1 2 3 with `up` 1 become 1 2 3 0: the bottom row gets the old top row's slot,
        // which still holds its cells until cleared below.
        std::rotate(first, first + up, last);
        for (int row = bottom - up; row < bottom; ++row)
            clear(line(row));
    } else {
        // `up` is negative here, so `last + up` is the first row pushed out at the bottom. Places
        // 0 1 2 3 with `up` -1 become 3 0 1 2.
        std::rotate(first, last + up, last);
        for (int row = top; row < top - up; ++row)
            clear(line(row));
    }
}

// Part of the width, or sideways: cell by cell, in the order that reads every cell before it is written.
void TerminalGrid::moveCells(Area area, int up, int left) {
    // The columns that stay inside the area. For columns 0 to 10, `left` 2 copies 8 columns from
    // column 2 to column 0, and `left` -2 copies 8 from column 0 to column 2.
    const int width = area.right - area.left - std::abs(left);
    const int fromCol = area.left + std::max(left, 0);
    const int toCol = area.left + std::max(-left, 0);
    const int rows = area.bottom - area.top - std::abs(up);
    for (int step = 0; step < rows; ++step) {
        // Moving rows 0 to 4 down by one fills row 3 from 2, then 2 from 1, then 1 from 0.
        const int toRow = up >= 0 ? area.top + step : area.bottom - 1 - step;
        const auto from = line(toRow + up).subspan(fromCol, width);
        const auto to = line(toRow).subspan(toCol, width);
        // With `up` 0 both spans lie in the same row and may overlap, so a move to the right has
        // to copy from the far end.
        if (left >= 0)
            std::ranges::copy(from, to.begin());
        else
            std::ranges::copy_backward(from, to.end());
    }
    Area uncovered = area;
    if (up > 0)
        uncovered.top = area.bottom - up;
    else if (up < 0)
        uncovered.bottom = area.top - up;
    if (left > 0)
        uncovered.left = area.right - left;
    else if (left < 0)
        uncovered.right = area.left - left;
    erase(uncovered, false);
}

void TerminalGrid::keepScrolledOff(std::span<const Cell> row) {
    // With a limit of 0 the size check below would match an empty scrollback and take its front.
    if (scrollbackLimit == 0)
        return;
    std::u32string line;
    if (scrollback.size() == scrollbackLimit) {
        // The oldest row's storage is reused, so a long flood allocates nothing a line.
        line = std::move(scrollback.front());
        scrollback.pop_front();
    }
    std::size_t length = row.size();
    while (length > 0 && row[length - 1].characters[0] == 0)
        --length;
    line.resize(length);
    // Empty cells between characters are stored as 0 to keep the columns in place. Combining marks
    // and the guarded flag are dropped.
    for (std::size_t col = 0; col < length; ++col)
        line[col] = static_cast<char32_t>(row[col].characters[0]);
    scrollback.push_back(std::move(line));
}

// The scrollback must not be empty and the row must already be cleared, since cells past the kept
// length are not written. What is wider than the row is lost.
void TerminalGrid::takeBackScrolledOff(std::span<Cell> row) {
    const std::u32string line = std::move(scrollback.back());
    scrollback.pop_back();
    const std::size_t shown = std::min(line.size(), row.size());
    for (std::size_t col = 0; col < shown; ++col)
        row[col] = Cell{.characters = {static_cast<std::uint32_t>(line[col])}};
}

} // namespace vantle
