/*
 * Collects one request body on the calling thread, starting from bytes that arrived behind the
 * head and then blocking on the socket. A short-lived object holds the state of one read: the
 * budget lease, the growing body and the deadline. It follows either the declared length or the
 * chunk framing, and both paths fetch more through the same deadline-checked step. Socket errors
 * thrown on the way become an ordinary outcome, so callers need only look at the result.
 */
#include "VantleNodeKit/Transport/HTTPRequestReader.h"

#include "Platform/SocketError.h"
#include "VantleNodeKit/Transport/ChunkedDecoder.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

namespace vantle {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = HTTPRequestReader::Outcome;
using Result = HTTPRequestReader::Result;

constexpr std::size_t requestReadSize = 65536;

class Reading {
public:
    Reading(Socket& socket, const HTTPRequestParser::Head& head, std::size_t maxBody, BodyBudget& budget,
            Clock::time_point deadline)
        : socket_(socket), head_(head), maxBody_(maxBody), lease_(budget.lease()), deadline_(deadline) {}

    Result run(std::string received) {
        Outcome outcome = head_.chunked ? readChunked(std::move(received)) : readSized(std::move(received));
        // A partial body is dropped on failure, but the lease still travels out with the result,
        // so its budget share stays held until the caller lets go of it.
        if (outcome != Outcome::complete) {
            body_ = {};
        }
        return {outcome, std::move(body_), std::move(lease_)};
    }

private:
    Outcome readSized(std::string received) {
        const std::size_t length = head_.contentLength;
        // Checked before leasing, so an oversized announcement takes nothing from the budget.
        if (length > maxBody_) {
            return Outcome::tooLarge;
        }
        if (!lease_.extend(length)) {
            return Outcome::overBudget;
        }
        // Taken at its whole length at once, which the budget already holds: grown as it arrives, by
        // doubling, the body would take up to twice its length on the way.
        body_.reserve(length);
        // Clipped to the declared length: with a 120-byte head, a length of 10 and 135 bytes
        // received, ten are kept and the last five ignored.
        body_.append(std::string_view(received).substr(head_.size, length));
        received = {};
        if (body_.size() < length) {
            continueIfExpected();
        }
        while (body_.size() < length) {
            std::optional<std::string> bytes = readMore(length - body_.size());
            if (!bytes) {
                return Outcome::ended;
            }
            body_ += *bytes;
        }
        return Outcome::complete;
    }

    Outcome readChunked(std::string received) {
        ChunkedDecoder decoder(maxBody_);
        std::string_view first = std::string_view(received).substr(head_.size);
        // The view points into the received string, so it must be fed before that string is
        // emptied.
        if (Outcome fed = feed(decoder, first); fed != Outcome::complete) {
            return fed;
        }
        received = {};
        if (!decoder.isFinished()) {
            continueIfExpected();
        }
        while (!decoder.isFinished()) {
            std::optional<std::string> bytes = readMore(requestReadSize);
            if (!bytes) {
                return Outcome::ended;
            }
            if (Outcome fed = feed(decoder, *bytes); fed != Outcome::complete) {
                return fed;
            }
        }
        body_ = decoder.takeBody();
        return Outcome::complete;
    }

    // Chunk framing is a few bytes per chunk, so the bytes fed bound what the body grows by.
    Outcome feed(ChunkedDecoder& decoder, std::string_view bytes) {
        if (!lease_.extend(bytes.size())) {
            return Outcome::overBudget;
        }
        // The lease counts framing too: "5\r\nhello\r\n" takes ten bytes of budget for five of
        // body.
        if (!decoder.feed(bytes)) {
            return decoder.outgrewLimit() ? Outcome::tooLarge : Outcome::invalid;
        }
        return Outcome::complete;
    }

    // A client that asked to hear before it sends its body is told to go on, instead of
    // waiting a second for an answer that would never come.
    void continueIfExpected() {
        auto expect = head_.request.headers.find("expect");
        if (expect != head_.request.headers.end() &&
            HTTPHeadText::lowercased(expect->second) == "100-continue") {
            socket_.write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    std::optional<std::string> readMore(std::size_t atMost) {
        // Recomputed from a fixed deadline on each call, so a peer trickling bytes gains no extra
        // time.
        double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
        if (left <= 0 || !socket_.waitReadable(left)) {
            return std::nullopt;
        }
        return socket_.read(std::min(atMost, requestReadSize));
    }

    Socket& socket_;
    const HTTPRequestParser::Head& head_;
    const std::size_t maxBody_;
    BodyBudget::Lease lease_;
    Clock::time_point deadline_;
    std::string body_;
};

} // namespace

Result HTTPRequestReader::readBody(Socket& socket, const HTTPRequestParser::Head& head, std::string received,
                                   std::size_t maxBody, BodyBudget& budget, Clock::time_point deadline) {
    // Unwinding destroys the reading with its lease and partial body, so this result carries
    // neither; exceptions of other types pass to the caller.
    try {
        return Reading(socket, head, maxBody, budget, deadline).run(std::move(received));
    } catch (const SocketError&) {
        return {Outcome::ended, {}, {}};
    }
}

} // namespace vantle
