#include "VantleNodeKit/Transport/HTTPRequestReader.h"

#include "Core/HTTPHeadText.h"
#include "Core/HTTPRequestParser.h"
#include "VantleNodeKit/Transport/ChunkedDecoder.h"
#include "VantleNodeKit/Transport/SocketError.h"

namespace vantle {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = HTTPRequestReader::Outcome;

constexpr std::size_t readSize = 65536;

class Reading {
public:
    Reading(Socket& socket, Clock::time_point deadline) : socket_(socket), deadline_(deadline) {}

    HTTPRequestReader::Result run() {
        HTTPRequestParser::HeadResult parsed;
        while ((parsed = HTTPRequestParser::parseHead(buffer_)).status ==
               HTTPRequestParser::Status::incomplete) {
            if (!readMore()) {
                return {Outcome::ended, {}};
            }
        }
        if (parsed.status == HTTPRequestParser::Status::invalid) {
            return {Outcome::invalid, {}};
        }
        HTTPRequestParser::Head& head = parsed.head;
        Outcome outcome = isChunked(head.request) ? readChunkedBody(head) : readSizedBody(head);
        return {outcome, outcome == Outcome::complete ? std::move(head.request) : HTTPRequest{}};
    }

private:
    static bool isChunked(const HTTPRequest& request) {
        auto encoding = request.headers.find("transfer-encoding");
        return encoding != request.headers.end() &&
               HTTPHeadText::lowercased(encoding->second).find("chunked") != std::string::npos;
    }

    Outcome readSizedBody(HTTPRequestParser::Head& head) {
        std::size_t end = head.size + head.contentLength;
        if (buffer_.size() < end) {
            continueIfExpected(head.request);
        }
        while (buffer_.size() < end) {
            if (!readMore()) {
                return Outcome::ended;
            }
        }
        head.request.body = buffer_.substr(head.size, head.contentLength);
        return Outcome::complete;
    }

    Outcome readChunkedBody(HTTPRequestParser::Head& head) {
        ChunkedDecoder decoder(HTTPRequestParser::maxBodyBytes);
        if (!decoder.feed(std::string_view(buffer_).substr(head.size))) {
            return Outcome::invalid;
        }
        if (!decoder.isFinished()) {
            continueIfExpected(head.request);
        }
        while (!decoder.isFinished()) {
            buffer_.clear();
            if (!readMore()) {
                return Outcome::ended;
            }
            if (!decoder.feed(buffer_)) {
                return Outcome::invalid;
            }
        }
        head.request.body = decoder.takeBody();
        return Outcome::complete;
    }

    // A client that asked to hear before it sends its body is told to go on, instead of
    // waiting a second for an answer that would never come.
    void continueIfExpected(const HTTPRequest& request) {
        auto expect = request.headers.find("expect");
        if (expect != request.headers.end() && HTTPHeadText::lowercased(expect->second) == "100-continue") {
            socket_.write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    bool readMore() {
        double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
        if (left <= 0 || !socket_.waitReadable(left)) {
            return false;
        }
        std::optional<std::string> bytes = socket_.read(readSize);
        if (!bytes) {
            return false;
        }
        buffer_ += *bytes;
        return true;
    }

    Socket& socket_;
    Clock::time_point deadline_;
    std::string buffer_;
};

} // namespace

HTTPRequestReader::Result HTTPRequestReader::read(Socket& socket, Clock::time_point deadline) {
    try {
        return Reading(socket, deadline).run();
    } catch (const SocketError&) {
        return {Outcome::ended, {}};
    }
}

} // namespace vantle
