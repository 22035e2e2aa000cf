#include "VantleNodeKit/Transport/HTTPServerResponse.h"

#include "Platform/JSONText.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

namespace vantle {
namespace {

// Room for a head of the usual few lines, so that the body joins it without a second allocation.
constexpr std::size_t usualHeadBytes = 256;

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
        return status < 500 ? "Error" : "Server Error";
    }
}

std::string HTTPServerResponse::head() const {
    std::string bytes;
    appendHead(bytes);
    return bytes;
}

std::string HTTPServerResponse::serialized() const {
    std::string bytes;
    bytes.reserve(usualHeadBytes + body.size());
    appendHead(bytes);
    bytes += body;
    return bytes;
}

// Written piece by piece into one string: an answer at hand costs little more than its head's
// bytes.
void HTTPServerResponse::appendHead(std::string& bytes) const {
    bytes += "HTTP/1.1 ";
    bytes += std::to_string(status);
    bytes += ' ';
    bytes += reasonPhrase(status);
    bytes += "\r\n";
    for (const auto& [name, value] : headers) {
        if (HTTPHeadText::lowercased(name) != "content-length") {
            HTTPHeadText::appendWithoutLineBreaks(bytes, name);
            bytes += ": ";
            HTTPHeadText::appendWithoutLineBreaks(bytes, value);
            bytes += "\r\n";
        }
    }
    bytes += "Content-Length: ";
    bytes += std::to_string(file ? file->size() : body.size());
    bytes += "\r\nConnection: close\r\n\r\n";
}

} // namespace vantle
