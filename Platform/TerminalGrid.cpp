#include "Platform/TerminalGrid.h"

#include <algorithm>
#include <cstdlib>

namespace vantle {

namespace {

bool isBlank(std::span<const TerminalGrid::Cell> row) {
    return std::ranges::all_of(row, [](const TerminalGrid::Cell& cell) { return cell.characters[0] == 0; });
}

void clear(std::span<TerminalGrid::Cell> cells) {
    std::ranges::fill(cells, TerminalGrid::Cell{});
}

} // namespace

TerminalGrid::TerminalGrid(TerminalSize size, std::size_t scrollbackLimit)
    : dimensions(size), scrollbackLimit(scrollbackLimit) {
    for (Screen& screen : screens)
        screen.assign(size.rows, Row(size.cols));
}

std::span<const TerminalGrid::Cell> TerminalGrid::row(int index) const {
    if (index < 0 || index >= dimensions.rows)
        return {};
    return shown()[index];
}

void TerminalGrid::put(int row, int col, const std::uint32_t* characters, int width, bool guarded) {
    if (row < 0 || row >= dimensions.rows || col < 0 || col >= dimensions.cols)
        return;
    Row& cells = shown()[row];
    Cell& cell = cells[col];
    cell = Cell{.guarded = guarded};
    for (std::size_t at = 0; at < charactersPerCell && characters[at] != 0; ++at)
        cell.characters[at] = characters[at];
    for (int next = col + 1; next < col + width && next < dimensions.cols; ++next)
        cells[next] = Cell{.characters = {wideContinuation}};
}

void TerminalGrid::erase(Area area, bool selective) {
    area = clipped(area);
    for (int row = area.top; row < area.bottom; ++row) {
        for (Cell& cell : std::span(shown()[row]).subspan(area.left, area.right - area.left)) {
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

void TerminalGrid::showAlternate(bool shown) {
    alternate = shown;
}

int TerminalGrid::resize(TerminalSize size, int cursorRow) {
    int cursorMoves = 0;
    if (!alternate && size.rows < dimensions.rows) {
        int lastKept = dimensions.rows - 1;
        while (lastKept >= size.rows && lastKept != cursorRow && isBlank(shown()[lastKept]))
            --lastKept;
        // Never past the cursor's row, which has to stay on the screen: rows below it that do not fit are
        // cut instead.
        if (const int overflow = std::min(lastKept + 1 - size.rows, cursorRow); overflow > 0) {
            scroll(Area{0, dimensions.rows, 0, dimensions.cols}, overflow, 0);
            cursorMoves -= overflow;
        }
    }
    const int added = size.rows - dimensions.rows;
    for (Screen& screen : screens) {
        screen.resize(std::max(size.rows, 0));
        for (Row& row : screen)
            row.resize(std::max(size.cols, 0));
    }
    dimensions = size;
    for (int row = 0; !alternate && row < added && !scrollback.empty(); ++row) {
        scrollRows(0, dimensions.rows, -1);
        takeBackScrolledOff(shown()[0]);
        ++cursorMoves;
    }
    return cursorMoves;
}

TerminalGrid::Area TerminalGrid::clipped(Area area) const {
    area.top = std::clamp(area.top, 0, dimensions.rows);
    area.bottom = std::clamp(area.bottom, area.top, dimensions.rows);
    area.left = std::clamp(area.left, 0, dimensions.cols);
    area.right = std::clamp(area.right, area.left, dimensions.cols);
    return area;
}

// Whole rows of the screen: the rows change places, and only the uncovered ones are cleared.
void TerminalGrid::scrollRows(int top, int bottom, int up) {
    Screen& screen = shown();
    const auto first = screen.begin() + top;
    const auto last = screen.begin() + bottom;
    if (up > 0) {
        if (top == 0 && !alternate) {
            for (int row = 0; row < up; ++row)
                keepScrolledOff(screen[row]);
        }
        std::rotate(first, first + up, last);
        for (int row = bottom - up; row < bottom; ++row)
            clear(screen[row]);
    } else {
        std::rotate(first, last + up, last);
        for (int row = top; row < top - up; ++row)
            clear(screen[row]);
    }
}

// Part of the width, or sideways: cell by cell, in the order that reads every cell before it is written.
void TerminalGrid::moveCells(Area area, int up, int left) {
    Screen& screen = shown();
    const int width = area.right - area.left - std::abs(left);
    const int fromCol = area.left + std::max(left, 0);
    const int toCol = area.left + std::max(-left, 0);
    const int rows = area.bottom - area.top - std::abs(up);
    for (int step = 0; step < rows; ++step) {
        const int toRow = up >= 0 ? area.top + step : area.bottom - 1 - step;
        const int fromRow = toRow + up;
        const auto from = screen[fromRow].begin() + fromCol;
        const auto to = screen[toRow].begin() + toCol;
        if (left >= 0)
            std::copy(from, from + width, to);
        else
            std::copy_backward(from, from + width, to + width);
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

void TerminalGrid::keepScrolledOff(const Row& row) {
    if (scrollbackLimit == 0)
        return;
    std::u32string line;
    if (scrollback.size() == scrollbackLimit) {
        // The oldest row's storage is reused, so a long flood allocates nothing a line.
        line = std::move(scrollback.front());
        scrollback.pop_front();
    }
    line.clear();
    for (const Cell& cell : row)
        line.push_back(static_cast<char32_t>(cell.characters[0]));
    line.erase(line.find_last_not_of(U'\0') + 1);
    scrollback.push_back(std::move(line));
}

void TerminalGrid::takeBackScrolledOff(Row& row) {
    const std::u32string line = std::move(scrollback.back());
    scrollback.pop_back();
    const std::size_t shown = std::min(line.size(), row.size());
    for (std::size_t col = 0; col < shown; ++col)
        row[col] = Cell{.characters = {static_cast<std::uint32_t>(line[col])}};
}

} // namespace vantle
