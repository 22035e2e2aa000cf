#include "VantleNodeKit/Transport/HTTPConnection.h"

#include "Platform/SocketError.h"
#include "VantleNodeKit/Transport/MemoryBurst.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

namespace vantle {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto hangUpPoll = std::chrono::milliseconds(200);
constexpr auto lingerLimit = std::chrono::seconds(2);
constexpr std::size_t lingerBytes = 1 << 20;

double secondsUntil(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// One of the answers being sent in more than one piece, across the process, each holding a piece of the
// heap for as long as its reader takes. When the last of a burst of them is out, the heap's free memory
// goes back to the system, as after a burst of uploads (BodyBudget), rather than staying resident.
class AnswerInPieces {
public:
    explicit AnswerInPieces(std::size_t pieceBytes) : pieceBytes(pieceBytes) {
        std::lock_guard guard(lock);
        held.hold(pieceBytes);
    }
    ~AnswerInPieces() { held.release(pieceBytes, lock); }
    AnswerInPieces(const AnswerInPieces&) = delete;
    AnswerInPieces& operator=(const AnswerInPieces&) = delete;

private:
    const std::size_t pieceBytes;
    static inline std::mutex lock;
    static inline MemoryBurst held{}; // guarded by lock
};

} // namespace

bool HTTPConnection::claim() {
    std::lock_guard guard(lock_);
    return !std::exchange(done_, true);
}

void HTTPConnection::sending() {
    if (place_) {
        place_->send();
    }
}

void HTTPConnection::respond(const HTTPServerResponse& response) {
    if (!claim()) {
        return;
    }
    sending();
    bool whole = false;
    try {
        whole = writeOut(response);
    } catch (const SocketError&) {
        // Not taken within the send limit, or the peer is gone.
    }
    endAnswer(whole);
}

std::string HTTPConnection::respondWithoutWaiting(const HTTPServerResponse& response) {
    if (!claim()) {
        return {};
    }
    // Put together where it is sent from, on the stack when it fits there: the heap, one for all
    // threads, is then asked only for what the system did not take, usually nothing.
    std::array<char, answerOnStack> room;
    const std::optional<std::size_t> fitted = response.serializeInto(room);
    std::string large = fitted ? std::string() : response.serialized();
    const std::string_view bytes = fitted ? std::string_view(room.data(), *fitted) : std::string_view(large);
    std::size_t sent = 0;
    try {
        sent = socket_->writeWithoutWaiting(bytes);
    } catch (const SocketError&) {
        endAnswer(false); // the peer is gone
        return {};
    }
    return std::string(bytes.substr(sent));
}

void HTTPConnection::sendRest(std::string_view rest) {
    sending();
    bool whole = false;
    try {
        socket_->write(rest);
        whole = true;
    } catch (const SocketError&) {
    }
    endAnswer(whole);
}

void HTTPConnection::endAnswer(bool whole) {
    if (!whole) {
        socket_->close();
        return;
    }
    socket_->shutdownWrite();
}

// The one way an answer's body goes out, from memory or from its file alike: a piece at a time, each
// taken only once the socket has taken the one before, so that an answer holds at most one piece of a
// file besides what the system's buffer holds, however large the file and however slowly it is read. A
// body in memory is sent from where it lies. The head goes out with the first piece, so that a small
// answer leaves in one segment that never waits on the peer's delayed acknowledgement. The system holds
// no more than a piece unsent of an answer in pieces: it would otherwise take megabytes ahead of a slow
// reader, all held for as long as the reader takes them.
bool HTTPConnection::writeOut(const HTTPServerResponse& response) {
    const std::uint64_t size = response.bodySize();
    std::optional<AnswerInPieces> inPieces; // outlives the piece's room, so that the room is freed first
    if (size > pieceBytes) {
        inPieces.emplace(pieceBytes);
        socket_->limitUnsentBytes(pieceBytes);
    }
    std::string head = response.head();
    if (size == 0) {
        socket_->write(head);
        return true;
    }
    std::string room;
    for (std::uint64_t sent = 0; sent < size;) {
        const std::optional<std::string_view> piece = response.bodyPiece(
            room, sent, static_cast<std::size_t>(std::min<std::uint64_t>(pieceBytes, size - sent)));
        if (!piece) {
            return false; // a file that came up short: the peer must not take the part for the whole
        }
        socket_->write(head, *piece);
        head.clear();
        sent += piece->size();
    }
    return true;
}

void HTTPConnection::finish() {
    respond(unanswered());
}

HTTPServerResponse HTTPConnection::unanswered() {
    return HTTPServerResponse::text("응답 없음", 500);
}

std::shared_ptr<Socket> HTTPConnection::takeSocket() {
    std::lock_guard guard(lock_);
    if (std::exchange(done_, true)) {
        return nullptr;
    }
    taken_ = true;
    return socket_;
}

void HTTPConnection::upgraded(std::string received) {
    receivedAfterUpgrade_ = std::move(received);
}

bool HTTPConnection::waitUntilClosed(double timeoutSeconds) {
    Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    while (Clock::now() < deadline) {
        double slice = std::min(std::chrono::duration<double>(hangUpPoll).count(), secondsUntil(deadline));
        if (socket_->waitReadable(slice)) {
            if (socket_->peerClosed()) {
                return true;
            }
            // Unread bytes keep the socket readable: wait out the slice instead of spinning.
            std::this_thread::sleep_for(std::chrono::duration<double>(slice));
        }
    }
    return false;
}

bool HTTPConnection::hasHungUp() {
    return socket_->peerClosed();
}

bool HTTPConnection::isFinished() const {
    std::lock_guard guard(lock_);
    return done_;
}

bool HTTPConnection::wasTaken() const {
    std::lock_guard guard(lock_);
    return taken_;
}

void HTTPConnection::awaitProof() {
    if (place_) {
        place_->awaitPeer();
    }
}

bool HTTPConnection::prove(std::string proof) {
    return !place_ || place_->prove(std::move(proof));
}

bool HTTPConnection::isLoopback() const {
    const std::optional<std::string>& address = remoteAddress();
    return address && address->starts_with("127.");
}

void HTTPConnection::closeAfterAnswer(RequestRead read) {
    if (wasTaken()) {
        return;
    }
    if (read == RequestRead::whole && sentNothingMore()) {
        socket_->close();
        return;
    }
    Clock::time_point deadline = Clock::now() + lingerLimit;
    std::size_t dropped = 0;
    try {
        while (dropped < lingerBytes && socket_->waitReadable(secondsUntil(deadline))) {
            std::optional<std::string> bytes = socket_->read(65536);
            if (!bytes) {
                break;
            }
            dropped += bytes->size();
        }
    } catch (const SocketError&) {
        // The peer reset the connection: nothing is left to protect.
    }
    socket_->close();
}

bool HTTPConnection::sentNothingMore() {
    try {
        // Whether anything came is what counts, not all of it: a read this small needs no block of the
        // heap, which every thread shares; what is left makes closeAfterAnswer linger as it should.
        std::optional<std::string> sentAfter = socket_->read(lookAheadBytes, Socket::Waiting::no);
        return !sentAfter || sentAfter->empty();
    } catch (const SocketError&) {
        return true; // the peer reset the connection: nothing is left to protect
    }
}

} // namespace vantle
