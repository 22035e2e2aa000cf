#pragma once

#include "VantleNodeKit/Transport/HTTPFileBody.h"

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantle {

// A response as a handler builds it. It always goes out with its real Content-Length and
// "Connection: close": one request per connection.
struct HTTPServerResponse {
    int status = 200;
    // Names as the handler wrote them; written sorted by name.
    std::map<std::string, std::string> headers;
    std::string body;
    // A body sent from its file in place of `body`, read as the peer takes it.
    std::shared_ptr<const HTTPFileBody> file;

    // UTF-8 plain text.
    static HTTPServerResponse text(std::string_view text, int status = 200);
    // A JSON document; a document that cannot be written gives an empty body.
    static HTTPServerResponse json(const nlohmann::json& document, int status = 200);
    // A JSON document already written.
    static HTTPServerResponse jsonText(std::string text, int status = 200);

    static std::string_view reasonPhrase(int status);
    // The status line and headers, up to and including the blank line.
    std::string head() const;
    // The body's size on the wire: its file's, when it is sent from one.
    std::uint64_t bodySize() const { return file ? file->size() : body.size(); }
    // Up to `maxBytes` of the body from `offset` on: where it lies when it is held in memory, or read
    // from its file into `room`. Nothing when the file ended or failed before giving any.
    std::optional<std::string_view> bodyPiece(std::string& room, std::uint64_t offset,
                                              std::size_t maxBytes) const;
    // The bytes on the wire of a response held whole: the head followed by the body.
    std::string serialized() const;
    // The same bytes written into `room`, when they fit there: how many; nothing when they do not.
    std::optional<std::size_t> serializeInto(std::span<char> room) const;

    bool operator==(const HTTPServerResponse&) const = default;

private:
    template <class Text>
    void appendHead(Text& bytes) const;
};

} // namespace vantle
