#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Cuts bytes that arrive in pieces into complete lines, holding back an unfinished last line
// until its line feed arrives.
struct LineChunker {
    struct Result {
        // Complete lines in order, without their line feeds, with ill-formed UTF-8 repaired
        // (U+FFFD). Empty lines are left out; a CR before the LF stays.
        std::vector<std::string> lines;
        // The bytes after the last line feed.
        std::string carry;
    };

    static Result split(std::string_view bytes, std::string carry);
};

} // namespace vantle
