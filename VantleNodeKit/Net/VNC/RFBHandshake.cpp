#include "VantleNodeKit/Net/VNC/RFBHandshake.h"

#include "Platform/Socket.h"
#include "Platform/Unicode.h"
#include "VantleNodeKit/Net/VNC/VNCAuth.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace vantle {
namespace {

using HandshakeFailure = RFBHandshake::Failure;

constexpr std::string_view notVNC = "VNC 서버가 아닌 것이 포트에서 답했어요";
constexpr std::string_view serverRefused = "VNC 서버가 거절했어요: ";
constexpr std::string_view noGreeting = "VNC 서버와 인사하지 못했어요";
constexpr std::string_view noReason = "이유 없음";

constexpr std::size_t readChunk = 65536;
constexpr std::uint32_t longestReason = 4095;
constexpr std::size_t challengeLength = 16;

enum SecurityType : std::uint8_t { invalid = 0, none = 1, vncAuthentication = 2 };

// Exact-length reads from the VNC server. Each wait for more bytes has the full time limit;
// silence that long, or the end of the stream, ends the handshake.
class SocketReader {
public:
    struct Timeout : std::exception {
        const char* what() const noexcept override { return "the VNC server went silent"; }
    };

    SocketReader(Socket& socket, double timeout) : socket_(socket), timeout_(timeout) {}

    std::string read(std::size_t count) {
        while (buffer_.size() < count) {
            if (!socket_.waitReadable(timeout_)) {
                throw Timeout();
            }
            std::optional<std::string> bytes = socket_.read(readChunk);
            if (!bytes) {
                throw Timeout();
            }
            buffer_ += *bytes;
        }
        std::string taken = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return taken;
    }

    std::uint32_t readUInt32() {
        std::string bytes = read(4);
        std::uint32_t value = 0;
        for (char byte : bytes) {
            value = (value << 8) | static_cast<std::uint8_t>(byte);
        }
        return value;
    }

    std::uint8_t readByte() { return static_cast<std::uint8_t>(read(1)[0]); }

    // An RFB reason string. A length past any sensible reason is not read at all: the
    // caller gives up on the connection anyway.
    std::string reason() {
        std::uint32_t length = readUInt32();
        if (length == 0 || length > longestReason) {
            return std::string(noReason);
        }
        return Unicode::repaired(read(length));
    }

private:
    Socket& socket_;
    const double timeout_;
    std::string buffer_;
};

// Exact-length reads from the binary messages of the viewer's WebSocket; text messages are
// not part of RFB and are passed over.
class FrameReader {
public:
    explicit FrameReader(WebSocket& socket) : socket_(socket) {}

    std::optional<std::string> read(std::size_t count) {
        while (rest_.size() < count) {
            std::optional<WebSocket::Message> message = socket_.receive();
            if (!message) {
                return std::nullopt;
            }
            if (!message->isText()) {
                rest_ += message->data;
            }
        }
        std::string taken = rest_.substr(0, count);
        rest_.erase(0, count);
        return taken;
    }

    std::string takeRest() { return std::move(rest_); }

private:
    WebSocket& socket_;
    std::string rest_;
};

// The version line of 3.3, 3.7 or 3.8.
std::string versionLine(int minor) {
    return "RFB 003.00" + std::to_string(minor) + "\n";
}

HandshakeFailure refusedWithReason(SocketReader& reader) {
    return HandshakeFailure::refused(std::string(serverRefused) + reader.reason());
}

void answerChallenge(SocketReader& reader, Socket& server, std::string_view password) {
    std::string challenge = reader.read(challengeLength);
    server.write(VNCAuth::response(challenge, password));
}

// RFB 3.3: the server alone chooses the security type.
void securityOf33(SocketReader& reader, Socket& server, std::string_view password) {
    switch (reader.readUInt32()) {
    case invalid:
        throw refusedWithReason(reader);
    case none:
        return;
    case vncAuthentication:
        answerChallenge(reader, server, password);
        if (reader.readUInt32() != 0) {
            throw HandshakeFailure::refused(std::string(RFBHandshake::passwordMismatch));
        }
        return;
    default:
        throw HandshakeFailure::unsupported();
    }
}

// RFB 3.7 and 3.8: the server offers types and the client picks one, VNC authentication
// first. Only 3.8 sends a security result after none, and a reason after a failure.
void securityOf37(SocketReader& reader, Socket& server, std::string_view password, int minor) {
    std::uint8_t count = reader.readByte();
    if (count == 0) {
        throw refusedWithReason(reader);
    }
    std::string offered = reader.read(count);
    auto offers = [&](SecurityType type) {
        return offered.find(static_cast<char>(type)) != std::string::npos;
    };
    if (offers(vncAuthentication)) {
        server.write(std::string(1, static_cast<char>(vncAuthentication)));
        answerChallenge(reader, server, password);
        if (reader.readUInt32() != 0) {
            if (minor >= 8) {
                try {
                    reader.reason();
                } catch (const std::exception&) {
                    // The refusal is known already; its wording adds nothing for the user.
                }
            }
            throw HandshakeFailure::refused(std::string(RFBHandshake::passwordMismatch));
        }
        return;
    }
    if (offers(none)) {
        server.write(std::string(1, static_cast<char>(none)));
        if (minor >= 8 && reader.readUInt32() != 0) {
            throw refusedWithReason(reader);
        }
        return;
    }
    throw HandshakeFailure::unsupported();
}

void negotiate(SocketReader& reader, Socket& server, std::string_view password) {
    std::optional<int> offered = RFBHandshake::minorVersion(reader.read(12));
    if (!offered) {
        throw HandshakeFailure::refused(std::string(notVNC));
    }
    // A server takes up the version its client names, so the node never names a later one
    // than the server's: 3.4 to 3.6 are spoken as 3.3, and anything past 3.8 as 3.8.
    int minor = *offered <= 6 ? 3 : std::min(*offered, 8);
    server.write(versionLine(minor));
    if (minor == 3) {
        securityOf33(reader, server, password);
    } else {
        securityOf37(reader, server, password, minor);
    }
}

} // namespace

std::optional<int> RFBHandshake::minorVersion(std::string_view data) {
    constexpr std::string_view prefix = "RFB 003.";
    if (data.size() != 12 || !data.starts_with(prefix) ||
        std::any_of(data.begin(), data.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        return std::nullopt;
    }
    std::string_view digits = data.substr(prefix.size(), 3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}

void RFBHandshake::authenticate(Socket& server, std::string_view password, double timeoutSeconds) {
    SocketReader reader(server, timeoutSeconds);
    try {
        negotiate(reader, server, password);
    } catch (const HandshakeFailure&) {
        throw;
    } catch (const std::exception&) {
        throw HandshakeFailure::refused(std::string(noGreeting));
    }
}

std::optional<std::string> RFBHandshake::greet(WebSocket& screen) {
    FrameReader reader(screen);
    screen.sendBinary(versionLine(8));
    if (!reader.read(12)) {
        return std::nullopt;
    }
    const char onlyNone[] = {1, static_cast<char>(none)}; // a list of one security type
    screen.sendBinary({onlyNone, sizeof onlyNone});
    if (!reader.read(1)) {
        return std::nullopt;
    }
    screen.sendBinary(std::string(4, '\0'));
    return reader.takeRest();
}

} // namespace vantle
