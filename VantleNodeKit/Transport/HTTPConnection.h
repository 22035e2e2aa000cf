#pragma once

#include "Platform/Socket.h"
#include "VantleNodeKit/Transport/HTTPServerResponse.h"
#include "VantleNodeKit/Transport/RequestPlaces.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vantle {

// The connection one request came in on. Exactly one of respond, finish and takeSocket
// wins, from whichever thread calls first; the others then do nothing.
class HTTPConnection {
public:
    // `place`: the request's place among those the server serves, when it has one.
    explicit HTTPConnection(std::shared_ptr<Socket> socket, std::shared_ptr<RequestPlaces::Place> place = nullptr)
        : socket_(std::move(socket)), place_(std::move(place)) {}

    // Writes the response and ends the connection's sending. An answer whose reader does not keep the
    // pace of the socket's send limit (see Socket::write) is abandoned and the connection closed;
    // nothing is thrown.
    void respond(const HTTPServerResponse& response);
    // Answers with a response whose body is held in memory, not in a file, sending only what the
    // system takes at once: for a thread that must never wait on a peer. Returns what is left, which
    // sendRest sends from a thread that may wait. When nothing is, the answer is out whole (or
    // the peer gone) and the connection still open: closing it ends the answer, at once when
    // the peer sent nothing more. Nothing when the connection was already answered or taken.
    std::string respondWithoutWaiting(const HTTPServerResponse& response);
    // Sends the rest of an answer begun without waiting, possibly nothing, and ends the
    // connection's sending, as respond does.
    void sendRest(std::string_view rest);
    // Answers `unanswered()` when nobody has answered or taken the socket.
    void finish();
    // 500 "응답 없음": the answer to a request that its handler, or the judge of its head, failed.
    static HTTPServerResponse unanswered();
    // Hands the socket to the caller, who then owns and closes it; nothing when the
    // request was already answered or the socket taken.
    std::shared_ptr<Socket> takeSocket();
    // The server answered the request's WebSocket handshake already, and `received` came after it:
    // the WebSocket accepted on this connection begins there.
    void upgraded(std::string received);
    // What came after a handshake the server answered; nothing when it answered none.
    const std::optional<std::string>& receivedAfterUpgrade() const { return receivedAfterUpgrade_; }
    // Waits until the peer has closed its side (true) or the time is over (false).
    bool waitUntilClosed(double timeoutSeconds);
    // Whether the peer has closed its side, tested without waiting.
    bool hasHungUp();
    bool isFinished() const;
    // The connection, taken over after its head, now waits for the peer to prove itself (a
    // WebSocket's first message): until it does, it may be closed to make room for a newcomer.
    void awaitProof();
    // The peer proved itself after its head, with the credential `proof` names: the connection keeps
    // its place from now on. False when that credential holds its share of places already (see
    // RequestPlaces): the caller then lets the connection go.
    bool prove(std::string proof);
    const std::optional<std::string>& remoteAddress() const { return socket_->remoteAddress(); }
    bool isLoopback() const;

    // Whether every byte of the request was read before it was answered.
    enum class RequestRead { whole, unfinished };

    // Closes an answered connection. Closing with unread bytes resets the connection and can
    // destroy the answer on its way, so what the peer still sends is read and dropped for a
    // short while first, until the peer has read the answer and closed. A request read whole
    // with nothing sent after it is closed at once, as the peer has nothing left to send.
    // Does nothing when the socket was taken.
    void closeAfterAnswer(RequestRead read);
    // Whether the peer has sent nothing after its request read whole, tested without waiting
    // (the first of what it did send is dropped): closing the connection then cannot reset it under the
    // answer.
    bool sentNothingMore();

private:
    // What an answer holds of its body at a time while it is sent.
    static constexpr std::size_t pieceBytes = Socket::sendPiece;
    // Answers sent without waiting are put together on the stack up to this size.
    static constexpr std::size_t answerOnStack = 16 * 1024;
    // What sentNothingMore reads of bytes sent after the request.
    static constexpr std::size_t lookAheadBytes = 4096;

    // Marks the connection done; true for the one caller that found it open.
    bool claim();
    // The answer goes out now, as fast as the peer takes it: an unproven peer's place may go to a newcomer.
    void sending();
    // Whether the whole response went out; throws SocketError as Socket::write does.
    bool writeOut(const HTTPServerResponse& response);
    // Ends the connection's sending after a whole answer, or closes it after a failed one.
    void endAnswer(bool whole);
    bool wasTaken() const;

    const std::shared_ptr<Socket> socket_;
    const std::shared_ptr<RequestPlaces::Place> place_;
    mutable std::mutex lock_;
    bool done_ = false;
    bool taken_ = false;
    std::optional<std::string> receivedAfterUpgrade_; // set before the connection is shared
};

} // namespace vantle
