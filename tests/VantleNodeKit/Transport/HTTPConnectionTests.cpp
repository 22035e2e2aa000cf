#include "Support/TemporaryFolder.h"
#include "TestServer.h"
#include "VantleNodeKit/Transport/HTTPFileBody.h"
#include "VantleNodeKit/Transport/SocketError.h"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace vantle {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t largeBody = 32 << 20; // far more than socket buffers hold

// A body sent from a file that holds `bytes` (sparse when they are all zero) and announces `size`.
std::shared_ptr<const HTTPFileBody> fileBody(const test::TemporaryFolder& folder, const std::string& bytes,
                                             std::uint64_t size) {
    const std::filesystem::path path = folder / "body";
    test::writeFile(path, bytes);
    return std::make_shared<HTTPFileBody>(FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size);
}

std::shared_ptr<const HTTPFileBody> sparseFile(const test::TemporaryFolder& folder, std::size_t size) {
    const std::filesystem::path path = folder / "sparse";
    test::writeFile(path, "");
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return std::make_shared<HTTPFileBody>(FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), size);
}

// Reads a little now and then (far slower than loopback carries, fast enough to drain what the
// kernel holds once the server gives up) until the server ends the connection (or a bound that only ends a
// hung test); how many arrived.
std::size_t readATrickle(std::uint16_t port) {
    auto socket = Socket::connect("127.0.0.1", port);
    socket->write("GET /large HTTP/1.1\r\n\r\n");
    std::size_t received = 0;
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < bound) {
        try {
            if (socket->waitReadable(0.1)) {
                std::optional<std::string> bytes = socket->read(65536);
                if (!bytes) {
                    return received;
                }
                received += bytes->size();
            }
        } catch (const SocketError&) {
            return received; // reset: the server gave up
        }
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the answer was still going after 30 s";
    return received;
}

} // namespace

// Every few bytes the peer takes make room for more, which used to start the time limit again:
// a peer reading a trickle kept an answer going for as long as it liked.
TEST(HTTPConnection, AnAnswerEndsAtItsSendLimitHoweverSlowlyThePeerReads) {
    test::TemporaryFolder folder;
    const std::vector<std::pair<const char*, HTTPServerResponse>> answers{
        {"held whole", {200, {}, std::string(largeBody, 'x')}},
        {"from a file", {200, {}, {}, sparseFile(folder, largeBody)}},
    };
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        std::promise<void> gaveUp;
        TestServer server(
            [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
                connection->respond(answer);
                gaveUp.set_value();
            },
            {.sendTimeout = 300ms});
        EXPECT_LT(readATrickle(server.port), largeBody);
        EXPECT_EQ(gaveUp.get_future().wait_for(30s), std::future_status::ready);
    }
}

TEST(HTTPConnection, SendsAFileAsItsHeadAnnouncesAndCutsAShortFileOff) {
    test::TemporaryFolder folder;
    std::string bytes(200 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    }
    struct Case {
        const char* what;
        std::string held;
        std::uint64_t announced;
        std::string sent; // after the head
    };
    const std::vector<Case> cases{
        {"several chunks", bytes, bytes.size(), bytes},
        {"empty", "", 0, ""},
        {"grown since it was opened: the announced part only", bytes, 1000, bytes.substr(0, 1000)},
        // The peer sees the connection end before the length it was promised, never a whole file.
        {"shrunk since it was opened", bytes, bytes.size() + 10, bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto body = fileBody(folder, c.held, c.announced);
        TestServer server([&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
            connection->respond({200, {{"Content-Type", "application/octet-stream"}}, {}, body});
        });
        const std::string reply = roundTrip(server.port, "GET /file HTTP/1.1\r\n\r\n", 30);
        const std::size_t end = reply.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(c.announced) + "\r\n"), std::string::npos);
        EXPECT_EQ(reply.substr(end + 4), c.sent);
    }
}

} // namespace vantle
