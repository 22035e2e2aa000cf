#include "Platform/Socket.h"
#include "VantleNodeKit/Net/VNC/RFBHandshake.h"
#include "posix/XvncServer.h"

#include <gtest/gtest.h>

namespace vantle::RFBHandshakeXvncTests {
namespace {

using Failure = RFBHandshake::Failure;
using test::XvncServer;

struct ServerInit {
    int width = 0;
    int height = 0;
    std::string name;
};

// Reads until `bytes` holds at least `count` bytes; false when the server stops short.
bool readAtLeast(Socket& socket, std::string& bytes, std::size_t count) {
    while (bytes.size() < count && socket.waitReadable(10)) {
        std::optional<std::string> more = socket.read(65536);
        if (!more) {
            break;
        }
        bytes += *more;
    }
    return bytes.size() >= count;
}

std::uint32_t bigEndian(std::string_view bytes) {
    std::uint32_t value = 0;
    for (char byte : bytes) {
        value = (value << 8) | static_cast<std::uint8_t>(byte);
    }
    return value;
}

// What the viewer does once the node has authenticated: ask for a shared session and read
// the server's description of its screen. Stray bytes left by the security phase would show
// here as a wrong size.
ServerInit initialise(Socket& server) {
    constexpr std::size_t headLength = 24; // width, height, pixel format, name length
    server.write(std::string(1, '\x01'));
    std::string bytes;
    if (!readAtLeast(server, bytes, headLength)) {
        return {};
    }
    std::uint32_t nameLength = bigEndian(std::string_view(bytes).substr(20, 4));
    if (!readAtLeast(server, bytes, headLength + nameLength)) {
        return {};
    }
    return {static_cast<int>(bigEndian(std::string_view(bytes).substr(0, 2))),
            static_cast<int>(bigEndian(std::string_view(bytes).substr(2, 2))), bytes.substr(headLength)};
}

struct Attempt {
    const char* password;
    std::optional<Failure> result; // nothing: authenticated
};

void expectAttempts(const XvncServer& server, std::initializer_list<Attempt> attempts) {
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.password);
        std::shared_ptr<Socket> socket = Socket::connect("127.0.0.1", server.port());
        try {
            RFBHandshake::authenticate(*socket, attempt.password, 10);
            EXPECT_EQ(attempt.result, std::nullopt);
            ServerInit init = initialise(*socket);
            EXPECT_EQ(init.width, XvncServer::width);
            EXPECT_EQ(init.height, XvncServer::height);
            EXPECT_EQ(init.name, XvncServer::desktopName);
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, attempt.result) << failure.what();
        }
        socket->close();
    }
}

class RFBHandshakeWithXvnc : public testing::Test {
protected:
    void SetUp() override {
        if (!XvncServer::installed("Xvnc") || !XvncServer::installed("vncpasswd")) {
            GTEST_SKIP()
                << "TigerVNC's Xvnc and vncpasswd are not installed (scripts/setup.sh installs them)";
        }
    }
};

const Failure mismatch = Failure::refused(std::string(RFBHandshake::passwordMismatch));

} // namespace

// vncpasswd keeps the first 8 characters of a password, and so does the node: the stored
// "abcdefghij" opens with "abcdefghij" and "abcdefgh" alike. Failed attempts leave the
// server willing to try again (its blacklist is off).
TEST_F(RFBHandshakeWithXvnc, AnswersTheChallengeOfAServerWithAPassword) {
    XvncServer server("VncAuth", "abcdefghij");
    expectAttempts(server, {
                               {"abcdefghij", std::nullopt},
                               {"abcdefgX", mismatch},
                               {"abcdefgh", std::nullopt},
                               {"", mismatch},
                           });
}

TEST_F(RFBHandshakeWithXvnc, TakesAServerWithoutAuthentication) {
    XvncServer server("None", std::nullopt);
    expectAttempts(server, {{"anything", std::nullopt}});
}

// Offered both, the node answers the password: a wrong one must fail.
TEST_F(RFBHandshakeWithXvnc, PrefersThePasswordWhenTheServerAlsoOffersNone) {
    XvncServer server("None,VncAuth", "secret12");
    expectAttempts(server, {{"wrong123", mismatch}, {"secret12", std::nullopt}});
}

TEST_F(RFBHandshakeWithXvnc, LeavesAServerWithOnlyEncryptedTypesToTheViewer) {
    XvncServer server("TLSVnc", "secret12");
    expectAttempts(server, {{"secret12", Failure::unsupported()}});
}

} // namespace vantle::RFBHandshakeXvncTests
