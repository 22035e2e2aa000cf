/*
 * Cuts text at each LF into views of the caller's characters, which must outlive the result.
 */
#include "Platform/TextLines.h"

namespace vantle {

std::vector<std::string_view> TextLines::split(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // No LF follows, so a CR at the end stays in the line.
        if (end == std::string_view::npos) {
            lines.push_back(line);
            return lines;
        }
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end + 1);
    }
}

} // namespace vantle
