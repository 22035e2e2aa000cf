#pragma once

namespace vantle {

// A terminal's width in columns and height in rows.
struct TerminalSize {
    int cols = 0;
    int rows = 0;

    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

} // namespace vantle
