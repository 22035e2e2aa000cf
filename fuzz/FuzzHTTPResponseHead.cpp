// Response heads come from other machines' helpers and relays: parsing must never crash,
// and a parsed head keeps every byte after it for the body.
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        auto received = HTTPClient::parseHead(bytes);
        if (received && !bytes.ends_with(received->leftover)) {
            std::abort();
        }
    } catch (const HTTPClient::Failure&) {
    }
    return 0;
}
