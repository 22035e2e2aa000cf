// Request heads and bodies come from anyone who can reach the node's port: framing them
// must never crash, and a complete request must hold exactly its declared body.
#include "VantleNodeKit/Transport/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view buffer(reinterpret_cast<const char*>(data), size);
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
