#pragma once

#include "VantleNodeKit/Transport/HTTPClient.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServerRequest.h"
#include "VantleNodeKit/Transport/WebSocketConnectFailure.h"
#include "VantleNodeKit/Transport/WebSocketFrameReader.h"
#include "VantleNodeKit/Transport/WebSocketMessage.h"
#include "VantleNodeKit/Transport/WebSocketWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// One WebSocket connection, accepted by the HTTP server or opened to another machine.
// One thread reads with receive() in a loop; any thread may send or close. Sends never
// wait for the peer: the connection's writer sends a message at once while the system takes
// it whole and queues what it does not, messages in order and bulk output behind them, and a
// peer that stops reading is disconnected (see WebSocketWriter) instead of holding the sender
// up. There are no keep-alive pings; the connection ends when either side closes it, on a
// close frame, or on any error.
class WebSocket {
public:
    using Message = WebSocketMessage;
    using ConnectFailure = WebSocketConnectFailure;
    using SendLimits = WebSocketWriter::Limits;
    using Clock = std::chrono::steady_clock;
    using Written = WebSocketWriter::Written;
    using Stream = WebSocketWriter::Stream;

    // Why the connection ended.
    enum class End {
        peerLeft,       // the peer closed it, or it broke
        closedHere,     // this side's owner closed it
        stalled,        // the peer took nothing for the send time limit
        overflowed,     // the peer left more messages unread than the queue limit
        deadlineMissed, // no whole message came before the receive deadline
        oversized,      // a message over the message limit came
        malformed,      // a frame that cannot be decoded came
    };

    // Server handshake for a request to upgrade, or the WebSocket of one the server answered
    // already (HTTPConnection::upgraded). Nothing when the request is no upgrade (it has then
    // been answered 400) or the connection was already answered or taken.
    static std::shared_ptr<WebSocket> accept(const std::shared_ptr<HTTPConnection>& connection,
                                             const HTTPServerRequest& request, SendLimits limits = {});
    // The answer that accepts a request to upgrade; nothing when the request is no upgrade.
    static std::optional<std::string> handshakeAnswer(const HTTPServerRequest& request);
    // Client handshake; each wait for the other side is limited to `timeoutSeconds`.
    // Throws ConnectFailure.
    static std::shared_ptr<WebSocket> connect(const std::string& host, std::uint16_t port,
                                              const std::string& path, const HTTPClient::RequestHeaders& headers,
                                              double timeoutSeconds, SendLimits limits = {});

    WebSocket(std::shared_ptr<Socket> socket, bool masksFrames, std::string received, SendLimits limits);
    // Closes, as close() does.
    ~WebSocket();
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // The next whole message; nothing once the connection has ended (it is then closed).
    // Pings are answered and a close frame is answered with its status.
    std::optional<Message> receive();

    void sendText(std::string_view text);
    void sendBinary(std::string_view bytes);
    void send(const Message& message);
    // A binary message that waits behind every message sent by the calls above, while
    // keeping its order among other bulk messages; `written` is called on the writer's
    // thread once it has gone out. The caller bounds what it leaves queued this way. False
    // when the connection has ended: then `written` is never called. What is sent under a
    // `stream` other than 0 can be withdrawn while it waits (withdrawBulk).
    bool sendBulk(std::string_view bytes, Written written, Stream stream = 0);
    // The same for bytes that other connections send too: this connection keeps no copy of its own
    // unless it masks its frames.
    bool sendBulk(WebSocketWriter::Shared bytes, Written written, Stream stream = 0);
    // Drops what was sent under `stream` and has not begun to go out; its `written` is never
    // called. How many messages were dropped.
    std::size_t withdrawBulk(Stream stream);

    // Ends the connection once, from any thread: a blocked receive returns nothing, later
    // sends are dropped, and what was already queued still goes out. No close frame.
    void close();
    bool isClosed() const;
    // Why it ended; nothing while it is open.
    std::optional<End> end() const;

    // For an endpoint that wants its peer to prove itself first: messages (and frames)
    // above `maxBytes` end the connection (WebSocketCodec::maxPayload until set), and
    // receive ends the connection when no whole message arrives before the deadline.
    void limitMessages(std::size_t maxBytes);
    void setReceiveDeadline(std::optional<Clock::time_point> deadline);
    // For the same peer: answers (pongs) it leaves unread beyond `maxBytes` end the connection,
    // so that a stranger pinging and never reading holds a few frames, not a device's backlog.
    // Nothing restores the limit the connection was opened with, which is never exceeded.
    void limitQueue(std::optional<std::size_t> maxBytes);

private:
    std::optional<WebSocketCodec::Frame> nextFrame();
    bool readMore();
    void sendFrame(WebSocketCodec::Opcode opcode, std::string_view payload);
    std::string encode(WebSocketCodec::Opcode opcode, std::string_view payload) const;
    // Ends the connection, keeping the first reason it ended for.
    void endBecause(End why);
    // Ends the connection after the frame (a close frame's answer) has gone out.
    void closeAfter(std::string_view closePayload);

    const std::shared_ptr<Socket> socket_;
    const bool masksFrames_;
    WebSocketWriter writer_;
    WebSocketFrameReader reader_; // touched by the reading thread only
    std::atomic<std::size_t> messageLimit_{WebSocketCodec::maxPayload};
    mutable std::mutex stateLock_;
    std::optional<End> end_;                    // guarded by stateLock_; set once closed
    std::optional<Clock::time_point> deadline_; // guarded by stateLock_
};

} // namespace vantle
