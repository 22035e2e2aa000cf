#include "Platform/SocketError.h"
#include "Platform/posix/DescriptorNumber.h"
#include "Support/TemporaryFolder.h"
#include "TestServer.h"
#include "VantleNodeKit/Transport/HTTPFileBody.h"

#include <arpa/inet.h>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vantle::HTTPConnectionTests {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t largeBody = 32 << 20; // far more than socket buffers hold

// A body sent from a file that holds `bytes` (sparse when they are all zero) and announces `size`.
std::shared_ptr<const HTTPFileBody> fileBody(const test::TemporaryFolder& folder, const std::string& bytes,
                                             std::uint64_t size) {
    const std::filesystem::path path = folder / "body";
    test::writeFile(path, bytes);
    return std::make_shared<HTTPFileBody>(
        FileDescriptor(handleOf(::open(path.c_str(), O_RDONLY | O_CLOEXEC))), size);
}

std::shared_ptr<const HTTPFileBody> sparseFile(const test::TemporaryFolder& folder, std::size_t size) {
    const std::filesystem::path path = folder / "sparse";
    test::writeFile(path, "");
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return std::make_shared<HTTPFileBody>(
        FileDescriptor(handleOf(::open(path.c_str(), O_RDONLY | O_CLOEXEC))), size);
}

// What one thread has read, as the system counts it (the bytes of every read call, from files and sockets
// alike), looked at from any thread; what it had read when it ended, once it has.
class ThreadReads {
public:
    static ThreadReads ofThisThread() { return ThreadReads(::gettid()); }

    std::uint64_t sinceFirstLook() const {
        if (const std::optional<std::uint64_t> now = count())
            last = *now;
        return last - first;
    }

private:
    explicit ThreadReads(pid_t thread)
        : path("/proc/self/task/" + std::to_string(thread) + "/io"), first(count().value_or(0)), last(first) {}

    std::optional<std::uint64_t> count() const {
        std::ifstream io(path);
        std::string name;
        std::uint64_t value = 0;
        while (io >> name >> value) {
            if (name == "rchar:")
                return value;
        }
        return std::nullopt;
    }

    std::string path;
    std::uint64_t first;
    mutable std::uint64_t last;
};

// Reads a little now and then, far less than a piece of a write within the send limit, until the
// server gives up (or a bound that only ends a hung test); how many arrived.
std::size_t readATrickle(std::uint16_t port, const std::future<void>& gaveUp) {
    auto socket = Socket::connect("127.0.0.1", port);
    socket->write("GET /large HTTP/1.1\r\n\r\n");
    std::size_t received = 0;
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (gaveUp.wait_for(20ms) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > bound) {
            ADD_FAILURE() << "the answer was still going after 30 s";
            break;
        }
        try {
            if (socket->waitReadable(0)) {
                std::optional<std::string> bytes = socket->read(1024);
                if (!bytes) {
                    break;
                }
                received += bytes->size();
            }
        } catch (const SocketError&) {
            break; // reset: the server gave up
        }
    }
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
        const std::future<void> given = gaveUp.get_future();
        TestServer server(
            [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
                connection->respond(answer);
                gaveUp.set_value();
            },
            {.sendTimeout = 300ms});
        EXPECT_LT(readATrickle(server.port, given), largeBody);
        EXPECT_EQ(given.wait_for(0s), std::future_status::ready);
    }
}

// The limit is for each piece, not for the whole answer: a phone on a slow link that reads steadily
// gets a download that takes it far longer than the limit.
TEST(HTTPConnection, APeerThatReadsSlowlyButSteadilyGetsTheWholeAnswer) {
    constexpr std::size_t size = 8 << 20;
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
            connection->respond({200, {}, std::string(size, 'x')});
        },
        {.sendTimeout = 3s});
    auto socket = Socket::connect("127.0.0.1", server.port);
    socket->write("GET /large HTTP/1.1\r\n\r\n");
    std::string reply;
    const auto bound = std::chrono::steady_clock::now() + 120s; // ends only a hung test
    while (std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(10ms); // 16 KiB each time: at least 5 s for the whole body
        if (!socket->waitReadable(30)) {
            break;
        }
        std::optional<std::string> bytes = socket->read(16 * 1024);
        if (!bytes) {
            break;
        }
        reply += *bytes;
    }
    const std::size_t end = reply.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(reply.size() - end - 4, size);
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
        EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(c.announced) + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(reply.substr(end + 4), c.sent);
    }
}

// A file body is read a piece at a time as the peer takes the one before, never ahead of it: whenever the
// peer has taken some, the thread answering has read no more of the file than that, the piece in hand
// and what the system's buffers on both sides hold, with the peer's kept small and the node's holding a
// piece unsent; the system would otherwise take megabytes ahead of the peer. Bytes written into the file's
// end after the answer began are what arrives.
TEST(HTTPConnection, ReadsAFileBodyOnlyAsThePeerTakesIt) {
    constexpr int peerBuffer = 64 << 10;
    constexpr std::uint64_t aheadAtMost = 1 << 20;
    test::TemporaryFolder folder;
    const auto body = sparseFile(folder, largeBody);
    std::promise<ThreadReads> answering;
    TestServer server([&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
        answering.set_value(ThreadReads::ofThisThread());
        connection->respond({200, {}, {}, body});
    });
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &peerBuffer, sizeof peerBuffer), 0);
    const timeval hungAfter{.tv_sec = 30, .tv_usec = 0}; // a bound that only ends a hung test
    ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &hungAfter, sizeof hungAfter), 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(server.port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /file HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(peer, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::future<ThreadReads> answered = answering.get_future();
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    ThreadReads reads = answered.get();

    std::string reply(Socket::sendPiece, '\0');
    ssize_t first = ::recv(peer, reply.data(), reply.size(), 0); // the answer has begun
    ASSERT_GT(first, 0);
    reply.resize(static_cast<std::size_t>(first));
    // Far beyond what the socket's buffers on both sides and one piece hold.
    const std::string tail(8 << 20, 't');
    const int written = ::open((folder / "sparse").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(written, 0);
    EXPECT_EQ(::pwrite(written, tail.data(), tail.size(), static_cast<off_t>(largeBody - tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(written);
    std::uint64_t furthestAhead = 0;
    std::array<char, Socket::sendPiece> room;
    for (ssize_t taken; (taken = ::recv(peer, room.data(), room.size(), 0)) > 0;) {
        reply.append(room.data(), static_cast<std::size_t>(taken));
        const std::uint64_t read = reads.sinceFirstLook();
        furthestAhead = std::max(furthestAhead, read - std::min<std::uint64_t>(read, reply.size()));
    }
    ::close(peer);
    EXPECT_LE(furthestAhead, aheadAtMost);
    ASSERT_GE(reply.size(), tail.size());
    EXPECT_EQ(reply.substr(reply.size() - tail.size()), tail);
}

} // namespace vantle::HTTPConnectionTests
