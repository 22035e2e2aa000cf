#pragma once

#include "VantleNodeKit/Transport/HTTPRequest.h"

#include <cstddef>
#include <string_view>

namespace vantle {

// Decides from the bytes a connection has delivered so far whether a whole request has
// arrived. One request per connection: whatever follows its body is ignored.
struct HTTPRequestParser {
    static constexpr std::size_t maxHeaderBytes = 16384;
    static constexpr std::size_t maxBodyBytes = 33554432;

    enum class Status { complete, incomplete, invalid };

    struct Result {
        Status status = Status::incomplete;
        HTTPRequest request; // filled when complete

        bool operator==(const Result&) const = default;
    };

    // A complete head, for a reader that takes the body in itself.
    struct Head {
        HTTPRequest request;  // without its body
        std::size_t size = 0; // bytes up to and including the blank line
        std::size_t contentLength = 0;
        // The body comes in chunks (Transfer-Encoding: chunked) instead of by its length.
        bool chunked = false;
        // The client said this request is its last on the connection ("Connection: close", or
        // HTTP/1.0 without keep-alive), so it sends nothing after it.
        bool lastRequest = false;
    };

    struct HeadResult {
        Status status = Status::incomplete;
        Head head; // filled when complete
    };

    // How far a buffer that grows a piece at a time has been searched for the blank line that
    // ends its head, so each byte is looked at once however small the pieces, not once for
    // every piece that follows it.
    struct HeadSearch {
        std::size_t searched = 0;
    };

    // The head with a body of Content-Length bytes (none without the header).
    static Result parse(std::string_view buffer);
    // The head alone: complete as soon as its blank line is there. A head that announces
    // both a transfer coding and a length, or a coding other than chunked, is invalid: two
    // readers of it could disagree on where its body ends.
    static HeadResult parseHead(std::string_view buffer);
    // The same for a buffer that holds what it held at the search's last call and more after it.
    static HeadResult parseHead(std::string_view buffer, HeadSearch& search);
    // Whether parseHead would find the head complete or invalid, without reading it: its blank line is
    // there, or it is too long to ever be.
    static bool headEnded(std::string_view buffer, HeadSearch& search);
};

} // namespace vantle
