/*
 * Sends one HTTP/1.1 request over a new connection and gathers the whole response in memory. send
 * connects and writes head and body together; readHead then collects bytes until the head is whole
 * and hands on whatever came after it as the start of the body. readBody chooses how the body
 * ends: at once, by chunked framing, at a known length or with the stream. The time limit covers
 * each wait for bytes, not the exchange as a whole, and failures leave as exceptions once the
 * socket is closed.
 */
#include "VantleNodeKit/Transport/HTTPClient.h"

#include "Platform/SocketError.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Transport/ChunkedDecoder.h"

#include <climits>
#include <vector>

namespace vantle {
namespace {

constexpr std::size_t readSize = 65536;
constexpr std::string_view terminator = "\r\n\r\n";

// Up to three pieces split at spaces, runs of spaces counting as one; the last keeps the rest.
std::vector<std::string_view> statusLinePieces(std::string_view line) {
    // "HTTP/1.1 404 Not Found" gives "HTTP/1.1", "404" and "Not Found". The pieces are views, so
    // the caller's text must outlive them.
    std::vector<std::string_view> pieces;
    while (pieces.size() < 2) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return pieces;
        }
        line.remove_prefix(start);
        std::size_t end = line.find(' ');
        pieces.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    std::size_t rest = line.find_first_not_of(' ');
    if (rest != std::string_view::npos) {
        pieces.push_back(line.substr(rest));
    }
    return pieces;
}

// These responses end with their head even if it announces a length, as an answer to HEAD may.
// Reading on would wait for bytes that never come.
bool hasNoBody(const HTTPClient::Head& head, std::string_view method) {
    return method == "HEAD" || (head.status >= 100 && head.status <= 199) || head.status == 204 ||
           head.status == 304;
}

bool isChunked(const HTTPClient::Head& head) {
    auto encoding = head.headers.find("transfer-encoding");
    // Searching within the value also finds the coding in a list such as "gzip, chunked".
    return encoding != head.headers.end() &&
           HTTPHeadText::lowercased(encoding->second).find("chunked") != std::string::npos;
}

// The next bytes within the time limit; nothing at the end of the stream.
std::optional<std::string> readWithin(Socket& socket, double timeoutSeconds) {
    if (!socket.waitReadable(timeoutSeconds)) {
        throw HTTPClientFailure::timeout(timeoutSeconds);
    }
    return socket.read(readSize);
}

// For reads where the end of the stream means a response cut short: in the head, or in a chunked
// or sized body.
std::string readMore(Socket& socket, double timeoutSeconds) {
    std::optional<std::string> bytes = readWithin(socket, timeoutSeconds);
    if (!bytes) {
        throw HTTPClientFailure::closed();
    }
    return std::move(*bytes);
}

std::string readChunked(Socket& socket, std::string leftover, double timeoutSeconds) {
    ChunkedDecoder decoder(HTTPClient::maxBodyBytes);
    // The leftover is decoded before the first wait, as it may already hold the whole body.
    std::string bytes = std::move(leftover);
    while (true) {
        if (!decoder.feed(bytes)) {
            // Broken framing and a body past maxBodyBytes are reported alike.
            throw HTTPClientFailure::malformed();
        }
        if (decoder.isFinished()) {
            return decoder.takeBody();
        }
        bytes = readMore(socket, timeoutSeconds);
    }
}

std::string readSized(Socket& socket, std::size_t length, std::string body, double timeoutSeconds) {
    while (body.size() < length) {
        body += readMore(socket, timeoutSeconds);
    }
    // Reads do not stop at the body's end: with a length of 5 and 8 bytes received, the last 3 are
    // dropped.
    body.resize(length);
    return body;
}

std::string readToEnd(Socket& socket, std::string body, double timeoutSeconds) {
    // Here the end of the stream completes the body instead of failing, while a silent peer still
    // runs into the time limit.
    while (std::optional<std::string> bytes = readWithin(socket, timeoutSeconds)) {
        body += *bytes;
        if (body.size() > HTTPClient::maxBodyBytes) {
            throw HTTPClientFailure::malformed();
        }
    }
    return body;
}

} // namespace

std::string HTTPClient::Response::text() const {
    return Unicode::repaired(body);
}

HTTPClient::Response HTTPClient::send(const std::string& host, std::uint16_t port, const std::string& method,
                                      const std::string& target, const RequestHeaders& headers,
                                      std::string_view body, double timeoutSeconds) {
    std::string address = host + ":" + std::to_string(port);
    std::shared_ptr<Socket> socket;
    try {
        socket = Socket::connect(host, port);
    } catch (const SocketError&) {
        // Only a failed connect is translated, with the address tried; a later SocketError passes
        // through send unchanged.
        throw Failure::connect(address);
    }
    try {
        std::string request = requestHead(method, target, address, headers, body.size());
        request += body;
        socket->write(request);
        ReceivedHead received = readHead(*socket, timeoutSeconds);
        std::string responseBody =
            readBody(*socket, received.head, std::move(received.leftover), method, timeoutSeconds);
        socket->close();
        return {received.head.status, std::move(received.head.headers), std::move(responseBody)};
    } catch (...) {
        socket->close();
        throw;
    }
}

std::string HTTPClient::requestHead(std::string_view method, std::string_view target, std::string_view host,
                                    const RequestHeaders& headers, std::size_t bodySize) {
    // The request line and every header line are kept free of line breaks, so no text a
    // caller passes on can start a request or header of its own.
    std::string head = HTTPHeadText::withoutLineBreaks(method) + " " + HTTPHeadText::withoutLineBreaks(target) +
                       " HTTP/1.1\r\nHost: " + HTTPHeadText::withoutLineBreaks(host) + "\r\n";
    bool hasConnection = false;
    for (const auto& [name, value] : headers) {
        head += HTTPHeadText::withoutLineBreaks(name) + ": " + HTTPHeadText::withoutLineBreaks(value) + "\r\n";
        hasConnection = hasConnection || HTTPHeadText::lowercased(name) == "connection";
    }
    // A GET or HEAD without a body announces no length, but an empty POST still says
    // "Content-Length: 0".
    if (bodySize > 0 || (method != "GET" && method != "HEAD")) {
        head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
    }
    if (!hasConnection) {
        // Asks the server to close after its answer, which is what readToEnd waits for. A caller's
        // own Connection header, in any letter case, replaces this one.
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    return head;
}

std::optional<HTTPClient::ReceivedHead> HTTPClient::parseHead(std::string_view bytes) {
    std::size_t end = bytes.find(terminator);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the head is repaired as text; the leftover below is cut from the raw bytes, so a binary
    // body stays intact. `lines` and `status` point into `text`.
    std::string text = Unicode::repaired(bytes.substr(0, end));
    std::vector<std::string_view> lines = HTTPHeadText::lines(text);
    std::vector<std::string_view> status = statusLinePieces(lines.front());
    std::optional<std::int64_t> code = status.size() >= 2 ? HTTPHeadText::decimal(status[1]) : std::nullopt;
    // A code implies at least two pieces, so status[0] exists by the time it is read. The reason
    // phrase may be missing, and the range check keeps the cast to int exact.
    if (!code || !status[0].starts_with("HTTP/") || *code < INT_MIN || *code > INT_MAX) {
        throw Failure::malformed();
    }
    ReceivedHead received{{static_cast<int>(*code), {}}, std::string(bytes.substr(end + terminator.size()))};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        HTTPHeadText::addHeaderLine(lines[i], received.head.headers);
    }
    return received;
}

HTTPClient::ReceivedHead HTTPClient::readHead(Socket& socket, double timeoutSeconds) {
    std::string buffer;
    while (true) {
        // The whole buffer is parsed again after each read, because the terminator may be split
        // between two reads.
        if (std::optional<ReceivedHead> received = parseHead(buffer)) {
            return std::move(*received);
        }
        // Reached only while the head is incomplete, so body bytes that arrived along with a whole
        // head do not count against the limit.
        if (buffer.size() > maxHeadBytes) {
            throw Failure::malformed();
        }
        buffer += readMore(socket, timeoutSeconds);
    }
}

std::string HTTPClient::readBody(Socket& socket, const Head& head, std::string leftover, std::string_view method,
                                 double timeoutSeconds) {
    // The order of these checks matters: a response without a body ignores its framing headers,
    // and chunked framing wins over Content-Length.
    if (hasNoBody(head, method)) {
        return "";
    }
    if (isChunked(head)) {
        return readChunked(socket, std::move(leftover), timeoutSeconds);
    }
    auto lengthHeader = head.headers.find("content-length");
    std::optional<std::int64_t> length =
        lengthHeader == head.headers.end() ? std::nullopt : HTTPHeadText::decimal(lengthHeader->second);
    if (!length) {
        return readToEnd(socket, std::move(leftover), timeoutSeconds);
    }
    // An oversized body is refused by its announced length, before more of it is read.
    if (*length < 0 || static_cast<std::uint64_t>(*length) > maxBodyBytes) {
        throw Failure::malformed();
    }
    return readSized(socket, static_cast<std::size_t>(*length), std::move(leftover), timeoutSeconds);
}

} // namespace vantle
