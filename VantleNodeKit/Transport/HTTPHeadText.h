#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// The text rules shared by every reader of an HTTP message head: the request parser of
// the server and the response reader of the client read headers the same way.
struct HTTPHeadText {
    // Header names in lower case mapped to their values.
    using Headers = std::map<std::string, std::string, std::less<>>;

    // The lines of a head split at CR LF; a bare LF is no line break.
    static std::vector<std::string_view> lines(std::string_view head);
    // Adds one "name: value" line, name lower-cased and both trimmed; a later line with
    // the same name replaces an earlier one. A line without a colon is skipped.
    static void addHeaderLine(std::string_view line, Headers& headers);
    // A decimal integer with an optional sign and nothing else; nothing on overflow.
    static std::optional<std::int64_t> decimal(std::string_view text);
    static std::string lowercased(std::string_view text);
    // The text without CR and LF: a line break inside a header line written out would let
    // a value that came from outside start headers or a body of its own.
    static std::string withoutLineBreaks(std::string_view text);
    // Appends the text without CR and LF to a head being written: a string, or any text that takes
    // pieces with +=.
    template <class Text>
    static void appendWithoutLineBreaks(Text& head, std::string_view text) {
        while (!text.empty()) {
            const std::size_t lineBreak = std::min(text.find_first_of("\r\n"), text.size());
            head += text.substr(0, lineBreak);
            text.remove_prefix(std::min(lineBreak + 1, text.size()));
        }
    }
};

} // namespace vantle
