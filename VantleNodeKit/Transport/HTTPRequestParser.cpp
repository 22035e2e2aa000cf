#include "VantleNodeKit/Transport/HTTPRequestParser.h"

#include "Platform/Unicode.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include <algorithm>
#include <vector>

namespace vantle {
namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

// The request line's pieces, runs of spaces counting as one.
std::vector<std::string_view> requestLinePieces(std::string_view line) {
    std::vector<std::string_view> pieces;
    while (!line.empty()) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        line.remove_prefix(start);
        std::size_t end = line.find(' ');
        pieces.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return pieces;
}

// Whether a comma-separated header value lists the token, in any letter case.
bool listsToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (HTTPHeadText::lowercased(Unicode::trimWhitespace(list.substr(0, comma))) == token) {
            return true;
        }
        list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
    return false;
}

HTTPRequestParser::HeadResult invalid() {
    return {HTTPRequestParser::Status::invalid, {}};
}

// Where the blank line that ends the head begins. The search goes on where the last one ended,
// less the head's end's first bytes, which may have been there without the rest.
std::size_t findHeadEnd(std::string_view buffer, HTTPRequestParser::HeadSearch& search) {
    const std::size_t from = search.searched < headEnd.size() ? 0 : search.searched - (headEnd.size() - 1);
    const std::size_t end = buffer.find(headEnd, std::min(from, buffer.size()));
    search.searched = end == std::string_view::npos ? buffer.size() : end;
    return end;
}

// HTTP/1.1 refuses white space between a header's name and its colon: readers that trim it
// and readers that keep it in the name would take `Content-Length : 5` differently.
bool hasSpaceBeforeColon(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon != std::string_view::npos && colon > 0 && (line[colon - 1] == ' ' || line[colon - 1] == '\t');
}

} // namespace

HTTPRequestParser::HeadResult HTTPRequestParser::parseHead(std::string_view buffer) {
    HeadSearch search;
    return parseHead(buffer, search);
}

HTTPRequestParser::HeadResult HTTPRequestParser::parseHead(std::string_view buffer, HeadSearch& search) {
    const std::size_t end = findHeadEnd(buffer, search);
    if (end == std::string_view::npos) {
        return buffer.size() > maxHeaderBytes ? invalid() : HeadResult{Status::incomplete, {}};
    }
    std::string_view text = buffer.substr(0, end);
    if (!Unicode::isWellFormed(text)) {
        return invalid();
    }
    std::vector<std::string_view> lines = HTTPHeadText::lines(text);
    std::vector<std::string_view> pieces = requestLinePieces(lines.front());
    if (pieces.size() != 3) {
        return invalid();
    }
    Head head;
    head.request.method = pieces[0];
    head.request.path = pieces[1];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (hasSpaceBeforeColon(lines[i])) {
            return invalid();
        }
        HTTPHeadText::addHeaderLine(lines[i], head.request.headers);
    }
    const auto codingHeader = head.request.headers.find("transfer-encoding");
    const auto lengthHeader = head.request.headers.find("content-length");
    if (codingHeader != head.request.headers.end()) {
        if (lengthHeader != head.request.headers.end() ||
            HTTPHeadText::lowercased(codingHeader->second) != "chunked") {
            return invalid();
        }
        head.chunked = true;
    }
    std::optional<std::int64_t> length =
        HTTPHeadText::decimal(lengthHeader == head.request.headers.end() ? "0" : lengthHeader->second);
    if (!length || *length < 0 || static_cast<std::uint64_t>(*length) > maxBodyBytes) {
        return invalid();
    }
    const auto connection = head.request.headers.find("connection");
    const std::string_view options =
        connection == head.request.headers.end() ? std::string_view() : std::string_view(connection->second);
    head.lastRequest =
        listsToken(options, "close") || (pieces[2] == "HTTP/1.0" && !listsToken(options, "keep-alive"));
    head.size = end + headEnd.size();
    head.contentLength = static_cast<std::size_t>(*length);
    return {Status::complete, std::move(head)};
}

bool HTTPRequestParser::headEnded(std::string_view buffer, HeadSearch& search) {
    return findHeadEnd(buffer, search) != std::string_view::npos || buffer.size() > maxHeaderBytes;
}

HTTPRequestParser::Result HTTPRequestParser::parse(std::string_view buffer) {
    HeadResult parsed = parseHead(buffer);
    if (parsed.status != Status::complete) {
        return {parsed.status, {}};
    }
    Head& head = parsed.head;
    if (buffer.size() - head.size < head.contentLength) {
        return {Status::incomplete, {}};
    }
    head.request.body = buffer.substr(head.size, head.contentLength);
    return {Status::complete, std::move(head.request)};
}

} // namespace vantle
