#pragma once

#include "Platform/Socket.h"
#include "VantleNodeKit/Transport/HTTPClientFailure.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// One blocking HTTP/1.1 request over a fresh connection, answered whole: no pooling, no
// redirects, no TLS. The time limit holds for each wait for data, not for the exchange.
struct HTTPClient {
    using Failure = HTTPClientFailure;
    // Request headers, names as the caller wrote them; written sorted by name.
    using RequestHeaders = std::map<std::string, std::string>;

    struct Head {
        int status = 0;
        HTTPHeadText::Headers headers; // lower-case names

        bool operator==(const Head&) const = default;
    };

    struct Response {
        int status = 0;
        HTTPHeadText::Headers headers; // lower-case names
        std::string body;

        // The body as UTF-8, ill-formed bytes replaced.
        std::string text() const;
        bool operator==(const Response&) const = default;
    };

    // A head and the bytes that came after it, the first of the body.
    struct ReceivedHead {
        Head head;
        std::string leftover;
    };

    static constexpr std::size_t maxHeadBytes = 65536;
    static constexpr std::size_t maxBodyBytes = 67108864;

    // Throws Failure, or the SocketError of a failed send or receive.
    static Response send(const std::string& host, std::uint16_t port, const std::string& method,
                         const std::string& target, const RequestHeaders& headers, std::string_view body,
                         double timeoutSeconds);

    // The steps of send, shared with the WebSocket handshake.
    // `host`: the Host header's value, "address:port".
    static std::string requestHead(std::string_view method, std::string_view target, std::string_view host,
                                   const RequestHeaders& headers, std::size_t bodySize);
    // The head once its blank line is there, else nothing; throws Failure::malformed.
    static std::optional<ReceivedHead> parseHead(std::string_view bytes);
    // Reads until a whole head is there.
    static ReceivedHead readHead(Socket& socket, double timeoutSeconds);
    static std::string readBody(Socket& socket, const Head& head, std::string leftover, std::string_view method,
                                double timeoutSeconds);
};

} // namespace vantle
