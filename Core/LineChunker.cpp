#include "Core/LineChunker.h"

#include "Platform/Unicode.h"

#include <simdjson.h>

namespace vantle {
namespace {

void addLines(std::string_view complete, std::vector<std::string>& lines) {
    while (!complete.empty()) {
        std::size_t end = complete.find('\n');
        std::string_view line = complete.substr(0, end);
        if (!line.empty()) {
            // Nearly every line is well-formed; checking it a block of bytes at a time costs a small
            // part of checking it character by character.
            const bool wellFormed = simdjson::validate_utf8(line.data(), line.size());
            lines.push_back(wellFormed ? std::string(line) : Unicode::repaired(line));
        }
        if (end == std::string_view::npos) {
            break;
        }
        complete.remove_prefix(end + 1);
    }
}

} // namespace

LineChunker::Result LineChunker::split(std::string_view bytes, std::string carry) {
    Result result;
    std::size_t lastFeed = bytes.rfind('\n');
    if (lastFeed == std::string_view::npos) {
        carry.append(bytes);
        result.carry = std::move(carry);
        return result;
    }
    // Only the line that the carry began needs joining; the rest is cut where it lies.
    std::size_t firstFeed = bytes.find('\n');
    carry.append(bytes.substr(0, firstFeed));
    addLines(carry, result.lines);
    addLines(bytes.substr(firstFeed + 1, lastFeed - firstFeed), result.lines);
    result.carry = std::string(bytes.substr(lastFeed + 1));
    return result;
}

} // namespace vantle
