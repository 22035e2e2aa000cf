/*
 * Carries a WebSocket from its handshake, on either the server or the client side, to the end of
 * the connection. Incoming bytes pass from readMore into reader_, come out as frames in nextFrame
 * and are joined into messages by receive; outgoing ones are framed and handed to writer_. Both
 * directions end in endBecause, which keeps the first reason, wakes the reader and lets the writer
 * finish. stateLock_ guards that reason and the receive deadline, while reader_ has no lock and
 * belongs to the one thread that calls receive.
 */
#include "VantleNodeKit/Transport/WebSocket.h"

#include "Platform/Base64.h"
#include "Platform/Random.h"
#include "Platform/SocketError.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Transport/WebSocketError.h"

#include <algorithm>
#include <cstring>

namespace vantle {
namespace {

using Opcode = WebSocketCodec::Opcode;

// The most one read asks for; a longer frame takes several rounds of nextFrame.
constexpr std::size_t frameReadSize = 65536;
// In seconds. Caps the wait for a refusal's body: a timeout of 30 becomes 5, one of 2 stays 2.
constexpr double refusalReadLimit = 5;

// A missing header reads as empty, so callers need no check of their own. The view points into
// `request` and must not outlive it.
std::string_view header(const HTTPServerRequest& request, const std::string& name) {
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string_view() : std::string_view(found->second);
}

// Connection may list several tokens, so it is searched rather than compared: "keep-alive,
// Upgrade" passes. Upgrade and the version must match whole.
bool isUpgradeRequest(const HTTPServerRequest& request) {
    return request.method == "GET" && HTTPHeadText::lowercased(header(request, "upgrade")) == "websocket" &&
           HTTPHeadText::lowercased(header(request, "connection")).find("upgrade") != std::string::npos &&
           header(request, "sec-websocket-version") == "13" && !header(request, "sec-websocket-key").empty();
}

// Text is repaired only once the message is whole: fragments may split a character's bytes, and
// repairing each piece would damage it.
WebSocket::Message message(Opcode opcode, std::string payload) {
    if (opcode == Opcode::text) {
        return WebSocket::Message::text(Unicode::repaired(payload));
    }
    return WebSocket::Message::binary(std::move(payload));
}

// The body of a refusal, as its reason; empty when it cannot be read.
std::string refusalReason(Socket& socket, const HTTPClient::ReceivedHead& received, double timeoutSeconds) {
    // A body that fails to arrive must not hide the refusal: the caller still gets the status,
    // with an empty reason.
    try {
        std::string body = HTTPClient::readBody(socket, received.head, received.leftover, "GET",
                                                std::min(timeoutSeconds, refusalReadLimit));
        return std::string(Unicode::trimWhitespaceAndLineBreaks(Unicode::repaired(body)));
    } catch (const std::exception&) {
        return "";
    }
}

} // namespace

std::shared_ptr<WebSocket> WebSocket::accept(const std::shared_ptr<HTTPConnection>& connection,
                                             const HTTPServerRequest& request, SendLimits limits) {
    // Checked before the socket is taken, as the 400 has to go out through the connection.
    const std::optional<std::string> answer = handshakeAnswer(request);
    if (!answer) {
        connection->respond(HTTPServerResponse::text("WebSocket 업그레이드 요청이 아니에요", 400));
        return nullptr;
    }
    std::shared_ptr<Socket> socket = connection->takeSocket();
    if (!socket) {
        return nullptr;
    }
    // The 101 is out already here, and a second one would land in the peer's frame stream. What
    // came in after the upgrade is the start of that stream, so the reader gets it first.
    if (const std::optional<std::string>& received = connection->receivedAfterUpgrade()) {
        return std::make_shared<WebSocket>(std::move(socket), false, *received, limits);
    }
    try {
        // Written straight to the socket before a WebSocket exists, so no frame can go out ahead
        // of the 101.
        socket->write(*answer);
    } catch (const SocketError&) {
        socket->close();
        return nullptr;
    }
    return std::make_shared<WebSocket>(std::move(socket), false, "", limits);
}

std::optional<std::string> WebSocket::handshakeAnswer(const HTTPServerRequest& request) {
    if (!isUpgradeRequest(request)) {
        return std::nullopt;
    }
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           WebSocketCodec::acceptKey(header(request, "sec-websocket-key")) + "\r\n\r\n";
}

std::shared_ptr<WebSocket> WebSocket::connect(const std::string& host, std::uint16_t port,
                                              const std::string& path, const HTTPClient::RequestHeaders& headers,
                                              double timeoutSeconds, SendLimits limits) {
    std::string key = Base64::encode(Random::bytes(16));
    // The handshake's headers are set on a copy after the caller's, so they replace entries under
    // the same names.
    HTTPClient::RequestHeaders upgrade = headers;
    upgrade["Upgrade"] = "websocket";
    upgrade["Connection"] = "Upgrade";
    upgrade["Sec-WebSocket-Key"] = key;
    upgrade["Sec-WebSocket-Version"] = "13";
    std::string address = host + ":" + std::to_string(port);
    std::shared_ptr<Socket> socket;
    try {
        socket = Socket::connect(host, port);
    } catch (const SocketError&) {
        throw ConnectFailure::unreachable(HTTPClientFailure::connect(address).message());
    }
    HTTPClient::ReceivedHead received;
    try {
        socket->write(HTTPClient::requestHead("GET", path, address, upgrade, 0));
        received = HTTPClient::readHead(*socket, timeoutSeconds);
    } catch (const HTTPClientFailure& failure) {
        socket->close();
        throw ConnectFailure::unreachable(failure.message());
    } catch (const SocketError& error) {
        socket->close();
        throw ConnectFailure::unreachable(error.message());
    }
    // Anything but 101 means the server still speaks HTTP. The reason is read before the socket
    // closes, since it comes over that socket.
    if (received.head.status != 101) {
        std::string reason = refusalReason(*socket, received, timeoutSeconds);
        socket->close();
        throw ConnectFailure::refused(received.head.status, std::move(reason));
    }
    auto accepted = received.head.headers.find("sec-websocket-accept");
    // The answer must be derived from the key sent above, which shows that the server handled this
    // very handshake.
    if (accepted == received.head.headers.end() || accepted->second != WebSocketCodec::acceptKey(key)) {
        socket->close();
        throw ConnectFailure::unreachable("WebSocket 인사가 맞지 않아요");
    }
    // Reading the head may also have taken in the first frames, so the leftover goes to the
    // reader. A client must mask what it sends, hence true.
    return std::make_shared<WebSocket>(std::move(socket), true, std::move(received.leftover), limits);
}

// socket_ is declared before writer_ and so is set first; the writer is built from the member
// because the parameter has been moved from by then.
WebSocket::WebSocket(std::shared_ptr<Socket> socket, bool masksFrames, std::string received, SendLimits limits)
    : socket_(std::move(socket)), masksFrames_(masksFrames), writer_(socket_, limits) {
    reader_.append(received);
}

WebSocket::~WebSocket() {
    close();
}

// Joins fragments across rounds of the loop. Control frames may come between them and leave
// `assembled` and `assembling` alone: text "ab" without fin, a ping, then a final continuation "c"
// gives one text message "abc".
std::optional<WebSocket::Message> WebSocket::receive() {
    std::string assembled;
    std::optional<Opcode> assembling;
    while (std::optional<WebSocketCodec::Frame> frame = nextFrame()) {
        switch (frame->opcode) {
        case Opcode::text:
        case Opcode::binary:
            if (frame->fin) {
                return message(frame->opcode, std::move(frame->payload));
            }
            assembled = std::move(frame->payload);
            assembling = frame->opcode;
            break;
        case Opcode::continuation:
            // A continuation with no message begun has nothing to add to and is skipped.
            if (!assembling) {
                break;
            }
            assembled += frame->payload;
            // nextFrame holds only single frames to the limit, so the sum is checked here: at a
            // limit of 1000, two fragments of 600 each pass, but 1200 ends the connection.
            if (assembled.size() > messageLimit_.load()) {
                endBecause(End::oversized);
                return std::nullopt;
            }
            if (frame->fin) {
                return message(*assembling, std::move(assembled));
            }
            break;
        case Opcode::ping:
            sendFrame(Opcode::pong, frame->payload);
            break;
        case Opcode::pong:
            break;
        case Opcode::close:
            // The first two bytes of a close payload are its status code; the text behind them is
            // not sent back. An empty payload gives an empty answer.
            closeAfter(std::string_view(frame->payload).substr(0, 2));
            return std::nullopt;
        }
    }
    endBecause(End::peerLeft); // unless it ended for another reason first
    return std::nullopt;
}

void WebSocket::sendText(std::string_view text) {
    sendFrame(Opcode::text, text);
}

void WebSocket::sendBinary(std::string_view bytes) {
    sendFrame(Opcode::binary, bytes);
}

void WebSocket::send(const Message& message) {
    sendFrame(message.isText() ? Opcode::text : Opcode::binary, message.data);
}

bool WebSocket::sendBulk(std::string_view bytes, Written written, Stream stream) {
    // Copies the bytes, so the caller's view need only last for this call.
    return sendBulk(std::make_shared<const std::string>(bytes), std::move(written), stream);
}

bool WebSocket::sendBulk(WebSocketWriter::Shared bytes, Written written, Stream stream) {
    if (isClosed()) {
        return false;
    }
    // A masked frame's payload is its own; an unmasked one is sent as it is after its header.
    bool enqueued = false;
    if (masksFrames_) {
        enqueued = writer_.enqueueBulk(encode(Opcode::binary, *bytes), nullptr, std::move(written), stream);
    } else {
        // Only the header is built here; the payload stays in the shared string, which the writer
        // is handed beside it.
        std::string head = WebSocketCodec::header(Opcode::binary, bytes->size());
        enqueued = writer_.enqueueBulk(std::move(head), std::move(bytes), std::move(written), stream);
    }
    if (!enqueued) {
        close(); // the connection is over
        return false;
    }
    return true;
}

std::size_t WebSocket::withdrawBulk(Stream stream) {
    return writer_.withdrawBulk(stream);
}

void WebSocket::close() {
    endBecause(End::closedHere);
}

void WebSocket::endBecause(End why) {
    {
        std::lock_guard guard(stateLock_);
        // Test and set happen under one lock, so of several threads ending the connection just one
        // goes on to the socket and the writer, after the lock is released.
        if (end_) {
            return;
        }
        end_ = why;
    }
    socket_->shutdownRead(); // wakes the reader; the writer closes the socket once it is done
    writer_.finish();
}

bool WebSocket::isClosed() const {
    return end().has_value();
}

std::optional<WebSocket::End> WebSocket::end() const {
    // A writer that let the peer go closed the socket under the reader, whatever the reader saw next.
    const std::optional<WebSocketWriter::End> writer = writer_.end();
    if (writer == WebSocketWriter::End::stalled) {
        return End::stalled;
    }
    if (writer == WebSocketWriter::End::overflowed) {
        return End::overflowed;
    }
    std::lock_guard guard(stateLock_);
    // A broken writer counts only when no reason was recorded: after close(), a failing write
    // still leaves closedHere.
    if (!end_ && writer == WebSocketWriter::End::broken) {
        return End::peerLeft;
    }
    return end_;
}

void WebSocket::limitMessages(std::size_t maxBytes) {
    // The reader loads the limit anew before each decode, so a change also reaches a receive that
    // is already running.
    messageLimit_ = std::min(maxBytes, WebSocketCodec::maxPayload);
}

void WebSocket::limitQueue(std::optional<std::size_t> maxBytes) {
    writer_.limitQueue(maxBytes);
}

void WebSocket::setReceiveDeadline(std::optional<Clock::time_point> deadline) {
    std::lock_guard guard(stateLock_);
    deadline_ = deadline;
}

// Takes frames from the buffer before reading more, as one read can bring several and waiting on
// the socket would hold back those already here.
std::optional<WebSocketCodec::Frame> WebSocket::nextFrame() {
    while (true) {
        try {
            if (std::optional<WebSocketCodec::Frame> frame = reader_.next(messageLimit_.load())) {
                return frame;
            }
        } catch (const WebSocketError& error) {
            endBecause(error.kind() == WebSocketError::Kind::tooLarge ? End::oversized : End::malformed);
            return std::nullopt;
        }
        if (isClosed() || !readMore()) {
            return std::nullopt;
        }
    }
}

bool WebSocket::readMore() {
    std::optional<Clock::time_point> deadline;
    {
        std::lock_guard guard(stateLock_);
        deadline = deadline_;
    }
    if (deadline) {
        // The deadline is a fixed point in time, so a peer sending byte by byte gains nothing:
        // with 10 seconds given and a byte after 9, the next wait lasts 1.
        double left = std::chrono::duration<double>(*deadline - Clock::now()).count();
        if (left <= 0 || !socket_->waitReadable(left)) {
            endBecause(End::deadlineMissed);
            return false;
        }
    }
    try {
        std::optional<std::string> bytes = socket_->read(frameReadSize);
        if (!bytes) {
            // No reason is recorded here or on a socket error below; receive then records
            // peerLeft, unless another came first.
            return false;
        }
        reader_.append(*bytes);
        return true;
    } catch (const SocketError&) {
        return false;
    }
}

void WebSocket::sendFrame(Opcode opcode, std::string_view payload) {
    if (isClosed()) {
        return;
    }
    if (!writer_.enqueue(encode(opcode, payload))) {
        close(); // the peer fell too far behind, or the connection is over
    }
}

std::string WebSocket::encode(Opcode opcode, std::string_view payload) const {
    std::optional<WebSocketCodec::Mask> mask;
    if (masksFrames_) {
        // Each frame gets a fresh random mask, as the protocol asks of clients.
        std::string random = Random::bytes(4);
        mask.emplace();
        std::memcpy(mask->data(), random.data(), mask->size());
    }
    // fin is always true: this side sends every message as a single frame.
    return WebSocketCodec::encode(opcode, payload, true, mask);
}

void WebSocket::closeAfter(std::string_view closePayload) {
    // Behind the bulk output too, so that nothing follows it.
    if (!isClosed()) {
        // Has to be queued before endBecause tells the writer to finish. A connection that has
        // already ended gets no close frame.
        writer_.enqueueBulk(encode(Opcode::close, closePayload), nullptr, nullptr);
    }
    endBecause(End::peerLeft);
}

} // namespace vantle
