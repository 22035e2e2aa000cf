// Request heads and bodies come from anyone who can reach the node's port: framing them
// must never crash, a complete request must hold exactly its declared body, and a head that
// arrives in pieces, its search kept between them, must read as the same head arriving whole.
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantle;

namespace {

void readInPieces(std::string_view buffer) {
    // A head longer than the limit is accepted only when it arrives whole with its end, which the poller,
    // reading no more than this, never takes.
    if (buffer.size() > HTTPRequestParser::maxHeaderBytes + 1) {
        return;
    }
    const HTTPRequestParser::HeadResult whole = HTTPRequestParser::parseHead(buffer);
    const std::size_t piece = buffer.empty() ? 1 : 1 + static_cast<unsigned char>(buffer.front()) % 7;
    HTTPRequestParser::HeadSearch search;
    HTTPRequestParser::HeadResult grown;
    for (std::size_t given = 0; grown.status == HTTPRequestParser::Status::incomplete && given < buffer.size();) {
        given = std::min(given + piece, buffer.size());
        grown = HTTPRequestParser::parseHead(buffer.substr(0, given), search);
    }
    if (grown.status != whole.status || grown.head.size != whole.head.size ||
        grown.head.request != whole.head.request) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view buffer(reinterpret_cast<const char*>(data), size);
    readInPieces(buffer);
    HTTPRequestParser::Result result = HTTPRequestParser::parse(buffer);
    if (result.status != HTTPRequestParser::Status::complete) {
        return 0;
    }
    auto length = result.request.headers.find("content-length");
    if (result.request.body.size() != (length == result.request.headers.end() ? 0 : std::stoull(length->second))) {
        std::abort();
    }
    HTTPServerRequest request = HTTPServerRequest::from(result.request);
    (void)HTTPServerRequest::formQuery(request.path);
    return 0;
}
