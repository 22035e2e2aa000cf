/*
 * Builds responses with their content type and turns them into HTTP/1.1 bytes. The head is written
 * by one template, so a growing string and a room of fixed size receive the same bytes. serialized
 * and serializeInto append the body held in memory, while bodyPiece also reads from a file; it
 * keeps no position, so the caller passes the offset of each piece.
 */
#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include "Platform/JSONText.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

#include <algorithm>

namespace vantle {
namespace {

// Room for a head of the usual few lines, so that the body joins it without a second allocation.
constexpr std::size_t usualHeadBytes = 256;

// Text written into a room of fixed size, which, rather than grow, notes that it ran out of room.
class TextInRoom {
public:
    explicit TextInRoom(std::span<char> room) : room(room) {}

    TextInRoom& operator+=(std::string_view text) {
        // `used` never exceeds the room's size, so the subtraction cannot wrap. After one refusal,
        // shorter pieces are refused too: in a room of 10 bytes, "HTTP/1.1 " takes 9, "200" does
        // not fit, and the space after it must not land in the last byte.
        if (overflowed || text.size() > room.size() - used) {
            overflowed = true;
            return *this;
        }
        std::copy(text.begin(), text.end(), room.begin() + static_cast<std::ptrdiff_t>(used));
        used += text.size();
        return *this;
    }
    TextInRoom& operator+=(char c) { return *this += std::string_view(&c, 1); }

    // How much was written; nothing when it did not all fit.
    std::optional<std::size_t> length() const { return overflowed ? std::nullopt : std::optional(used); }

private:
    std::span<char> room;
    std::size_t used = 0;
    bool overflowed = false;
};

} // namespace

HTTPServerResponse HTTPServerResponse::text(std::string_view text, int status) {
    HTTPServerResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = text;
    return response;
}

HTTPServerResponse HTTPServerResponse::json(const nlohmann::json& document, int status) {
    std::string text;
    try {
        // Assigned only when the write succeeds, so an exception leaves `text` empty.
        text = JSONText::write(document);
    } catch (const std::exception&) {
        // The status stays; the body is empty.
    }
    return jsonText(std::move(text), status);
}

HTTPServerResponse HTTPServerResponse::jsonText(std::string text, int status) {
    HTTPServerResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(text);
    return response;
}

std::string_view HTTPServerResponse::reasonPhrase(int status) {
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    default:
        // A status not listed above gets a phrase by its range: 422 gives "Error", 503 "Server
        // Error".
        return status < 500 ? "Error" : "Server Error";
    }
}

std::string HTTPServerResponse::head() const {
    std::string bytes;
    appendHead(bytes);
    return bytes;
}

// The view points into `room` or `body`, so it holds only until that string changes.
std::optional<std::string_view> HTTPServerResponse::bodyPiece(std::string& room, std::uint64_t offset,
                                                              std::size_t maxBytes) const {
    if (file) {
        room.clear();
        if (!file->readInto(room, offset, maxBytes)) {
            return std::nullopt;
        }
        return room;
    }
    // substr would throw for an offset past the end. An offset right at the end, such as 0 in an
    // empty body, gives nothing rather than an empty piece. Of 10 bytes, offset 8 with `maxBytes`
    // 4 gives the last 2.
    if (offset >= body.size()) {
        return std::nullopt;
    }
    return std::string_view(body).substr(static_cast<std::size_t>(offset), maxBytes);
}

std::string HTTPServerResponse::serialized() const {
    std::string bytes;
    bytes.reserve(usualHeadBytes + body.size());
    appendHead(bytes);
    bytes += body;
    return bytes;
}

// When this gives nothing, `room` may still hold the pieces that did fit.
std::optional<std::size_t> HTTPServerResponse::serializeInto(std::span<char> room) const {
    TextInRoom bytes(room);
    appendHead(bytes);
    bytes += body;
    return bytes.length();
}

// Written piece by piece into one text: an answer at hand costs little more than its head's bytes.
template <class Text>
void HTTPServerResponse::appendHead(Text& bytes) const {
    bytes += "HTTP/1.1 ";
    bytes += std::to_string(status);
    bytes += ' ';
    bytes += reasonPhrase(status);
    bytes += "\r\n";
    for (const auto& [name, value] : headers) {
        // Compared in lower case, so a length the handler set under any spelling is left out and
        // only the one computed below is sent.
        if (HTTPHeadText::lowercased(name) != "content-length") {
            HTTPHeadText::appendWithoutLineBreaks(bytes, name);
            bytes += ": ";
            HTTPHeadText::appendWithoutLineBreaks(bytes, value);
            bytes += "\r\n";
        }
    }
    bytes += "Content-Length: ";
    bytes += std::to_string(bodySize());
    bytes += "\r\nConnection: close\r\n\r\n";
}

} // namespace vantle
