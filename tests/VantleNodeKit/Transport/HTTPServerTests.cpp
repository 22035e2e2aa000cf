/*
 * Runs a real server on loopback and talks to it with curl, socat and plain sockets, checking
 * framing, deadlines, limits, hang-ups, stopping and running out of descriptors. A TestServer gets
 * a handler, often echo, and optional limits; the handler runs on the server's side and passes
 * what it saw back to the test through promises and atomics. Those are declared before the server
 * that uses them, so they outlive its handlers. Waits are mostly bounded, by a timeout or a
 * counted polling loop, so that a server that hangs tends to fail an expectation rather than block
 * the run.
 */
#include "Core/LaunchConfig.h"
#include "PeerProcess.h"
#include "Platform/SocketError.h"
#include "TestServer.h"

#include <atomic>
#include <cerrno>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantle::HTTPServerTests {
namespace {

using namespace std::chrono_literals;

// Answers with what it was sent: method, path, sorted query and the body.
void echo(const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
    std::string text = request.method + " " + request.path + "\n";
    for (const auto& [key, value] : request.query) {
        text += key + "=" + value + "\n";
    }
    connection->respond({200, {{"Content-Type", "application/octet-stream"}}, text + request.body});
}

// The bytes i * 7 alone would repeat every 256, so a lost or swapped block of that size could go
// unseen. Adding i / 251 shifts each round: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

// With -sS curl leaves out its progress meter but still reports errors, and --max-time ends a
// request the server never answers after ten seconds. The input is what curl reads where an
// argument says "@-" or "-".
PeerProcess::Result curl(std::vector<std::string> arguments, std::string_view input = "") {
    arguments.insert(arguments.begin(), {"curl", "-sS", "--max-time", "10"});
    return PeerProcess::run(arguments, input);
}

} // namespace

TEST(HTTPServer, ServesCurlRequestsWithBodiesInEveryForm) {
    TestServer server(echo);
    auto get = curl({"-i", server.url("/a%20b?x=1&y=a+b")});
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_TRUE(get.output.starts_with("HTTP/1.1 200 OK\r\n")) << get.output;
    EXPECT_NE(get.output.find("Connection: close\r\n"), std::string::npos);
    // The path's %20 and the query's plus both arrive as spaces, and the blank line before GET
    // shows that nothing stands between the headers and the body.
    EXPECT_TRUE(get.output.ends_with("\r\n\r\nGET /a b\nx=1\ny=a b\n")) << get.output;

    // The upload is 300000 patterned bytes, which must come back unchanged from both a sized and a
    // chunked request. --data-binary matters because plain -d would strip line breaks, and -D
    // sends the headers of the chunked answer to stderr so that they stay out of the compared
    // output.
    std::string upload = patterned(300000);
    auto sized = curl(
        {"--data-binary", "@-", "-H", "Content-Type: application/octet-stream", server.url("/up")}, upload);
    EXPECT_EQ(sized.output, "POST /up\n" + upload);

    // From a pipe curl does not know the size and sends chunks, after asking to continue.
    auto chunked =
        curl({"-D", "/dev/stderr", "-T", "-", "-H", "Expect: 100-continue", server.url("/put")}, upload);
    EXPECT_EQ(chunked.exitCode, 0);
    EXPECT_EQ(chunked.output, "PUT /put\n" + upload);
}

// The command claude runs for its status line, from the settings the node writes, with
// the real sh and curl.
TEST(HTTPServer, TakesTheStatusLinePostOfClaude) {
    // The request is copied into the promise because the handler's reference need not outlast the
    // call, and the checks run on the test's thread.
    std::promise<HTTPServer::Request> posted;
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            posted.set_value(request);
            connection->respond(HTTPServer::Response::text(""));
        });
    UUID route = *UUID::parse("0BC177F8-6329-43C1-9D21-D4FBB8CB90EC");
    auto settings = nlohmann::json::parse(LaunchConfig::settingsJSON(server.port, route));
    std::string command = settings["statusLine"]["command"];
    const std::string report = R"({"session_id":"s","cwd":"/tmp/a b"})";
    // The token reaches the command only through its environment and must come out as the
    // x-vantle-token header. The server answers with an empty body, so the newline in the output
    // is the command's own.
    auto run = PeerProcess::run({"env", "VANTLE_TOKEN=tok-en", "/bin/sh", "-c", command}, report);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "\n");
    auto future = posted.get_future();
    // Waiting with a limit first makes a post that never came fail here, where get() alone would
    // block for good.
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    HTTPServer::Request request = future.get();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/statusline/" + route.lower());
    EXPECT_EQ(request.headers["x-vantle-token"], "tok-en");
    EXPECT_EQ(request.body, report);
}

TEST(HTTPServer, TellsAClientThatWaitsToContinue) {
    TestServer server(echo);
    auto socket = Socket::connect("127.0.0.1", server.port);
    // Only the head is sent. The server has to write its interim answer before it waits for the
    // three body bytes, or both sides would wait for each other; the read below must find that
    // answer and nothing more.
    socket->write("POST /x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(socket->waitReadable(30));
    EXPECT_EQ(socket->read(100), "HTTP/1.1 100 Continue\r\n\r\n");
    socket->write("abc");
    ASSERT_TRUE(socket->waitReadable(30));
    EXPECT_NE(socket->read(1000).value_or("").find("\r\n\r\nPOST /x\nabc"), std::string::npos);
}

TEST(HTTPServer, AnswersUnframeableRequests400) {
    TestServer server(echo);
    // Each case breaks framing in its own way: 16 * 1024 + 1 bytes with no end of head, an extra
    // word in the request line, a length of 32 * 1024 * 1024 + 1, a negative length, a raw 0xFF in
    // the target, a chunk size that is not hexadecimal, a chunk of 3 followed by X instead of a
    // line break, both a length and chunks, and an unsupported coding.
    const std::string cases[] = {
        std::string(16385, 'a'),
        "GET / HTTP/1.1 x\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "GET /\xFF HTTP/1.1\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n",
    };
    for (const std::string& request : cases) {
        std::string reply = roundTrip(server.port, request);
        // PrintToString escapes control and non-text bytes, so a failing request stays readable in
        // the log.
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << testing::PrintToString(request);
        EXPECT_TRUE(reply.ends_with("\r\n\r\n잘못된 요청")) << reply;
    }
    // A client still sending its oversized body reads the answer instead of a reset.
    auto big = curl({"-i", "--data-binary", "@-", "-H", "Content-Length: 40000000", server.url("/")},
                    patterned(2 << 20));
    // The 40000000 bytes announced are more than the length refused above, so the head alone
    // settles the answer while curl still has 2 MiB to send.
    EXPECT_NE(big.output.find("HTTP/1.1 400 Bad Request"), std::string::npos) << big.output.substr(0, 300);
}

TEST(HTTPServer, WaitsForRequestsInPiecesAndDropsRequestsCutShort) {
    TestServer server(echo);
    auto socket = Socket::connect("127.0.0.1", server.port);
    std::string request = "POST /slow HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody";
    // One byte at a time splits the request at every possible place, including inside the blank
    // line that ends the head and between the head and its body.
    for (char c : request) {
        socket->write(std::string(1, c));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(socket->waitReadable(30));
    EXPECT_NE(socket->read(1000).value_or("").find("POST /slow\nbody"), std::string::npos);

    // Ten bytes are announced but four come before socat ends its sending side. With -t 2 it then
    // listens two more seconds, long enough to show an answer if the server gave one.
    auto cut = PeerProcess::run({"socat", "-t", "2", "-", "TCP:127.0.0.1:" + std::to_string(server.port)},
                                "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nhalf");
    EXPECT_EQ(cut.exitCode, 0);
    EXPECT_EQ(cut.output, ""); // ended without an answer
}

TEST(HTTPServer, EveryRequestGetsExactlyOneAnswer) {
    // Written on the thread that runs the handler and read on the test's, hence atomic.
    std::atomic<bool> tookAfterResponse{false};
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            // The first respond() settles the request: the second is ignored, and takeSocket()
            // then has no socket to hand out.
            if (request.path == "/twice") {
                connection->respond(HTTPServer::Response::text("first"));
                connection->respond(HTTPServer::Response::text("second"));
                tookAfterResponse = connection->takeSocket() != nullptr;
            } else if (request.path == "/throws") {
                throw std::runtime_error("handler failed");
            }
        });
    std::string twice = roundTrip(server.port, "GET /twice HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(twice.ends_with("\r\n\r\nfirst")) << twice;
    EXPECT_EQ(twice.find("second"), std::string::npos);
    EXPECT_FALSE(tookAfterResponse);
    // A handler that returns without answering and one that throws end alike, with a 500 from the
    // server. Its length of 13 counts bytes, not characters: four Korean syllables of three bytes
    // each and one space.
    for (std::string path : {"/nothing", "/throws"}) {
        EXPECT_EQ(roundTrip(server.port, "GET " + path + " HTTP/1.1\r\n\r\n"),
                  "HTTP/1.1 500 Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  "Content-Length: 13\r\nConnection: close\r\n\r\n응답 없음");
    }
}

// Works on a bare HTTPConnection over an accepted socket, without a server, so that only the two
// racing calls touch it. Which one wins is up to the scheduler, so the race is run fifty times.
TEST(HTTPServer, RespondFinishAndTakeRaceWithOneWinner) {
    auto listener = Socket::listen("127.0.0.1", 0, 8);
    for (int round = 0; round < 50; ++round) {
        auto client = Socket::connect("127.0.0.1", listener->localPort());
        auto connection = std::make_shared<HTTPConnection>(listener->accept());
        std::atomic<int> taken{0};
        std::promise<void> go;
        // Both threads wait on the same gate, so neither gets a head start from being launched
        // first.
        std::shared_future<void> ready = go.get_future().share();
        auto respond = std::async(std::launch::async, [&] {
            ready.wait();
            connection->respond(HTTPServer::Response::text("device"));
        });
        auto take = std::async(std::launch::async, [&] {
            ready.wait();
            taken += connection->takeSocket() != nullptr;
        });
        go.set_value();
        respond.get();
        take.get();
        // Called once the race is decided, so it must leave the winner's result alone; the
        // connection counts as finished whichever call won.
        connection->finish();
        EXPECT_TRUE(connection->isFinished());
        client->close();
        std::string reply;
        // Reading ends when the connection is closed or when nothing has come for 50 ms.
        while (client->waitReadable(0.05)) {
            auto chunk = client->read(1000);
            if (!chunk) {
                break;
            }
            reply += *chunk;
        }
        bool answered = reply.find("HTTP/1.1 200") != std::string::npos;
        // Exactly one of the two must hold: either the client got the 200, or the socket was taken
        // and no answer was written. Both or neither fails.
        EXPECT_NE(answered, taken == 1) << round;
    }
}

TEST(HTTPServer, NoticesWhenThePeerHangsUp) {
    std::promise<std::pair<bool, bool>> waits;
    std::promise<bool> hungUp;
    TestServer server([&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
        EXPECT_TRUE(connection->isLoopback());
        EXPECT_EQ(connection->remoteAddress(), "127.0.0.1");
        // A wait of zero only looks at the present state and must say the peer is still there; the
        // wait of five seconds must end with the client's close.
        bool atOnce = connection->waitUntilClosed(0);
        bool closed = connection->waitUntilClosed(5);
        waits.set_value({atOnce, closed});
        hungUp.set_value(connection->hasHungUp());
    });
    auto socket = Socket::connect("127.0.0.1", server.port);
    // The body is the single byte x and the rest is surplus. It keeps the socket readable, so a
    // check that took readable for closed would report a hang-up here.
    socket->write("POST /hold HTTP/1.1\r\nContent-Length: 1\r\n\r\nxtrailing bytes are no hang-up");
    // Leaves the handler time to make its first check and enter the second wait before the client
    // closes; closing sooner could turn the first result true.
    std::this_thread::sleep_for(500ms);
    socket->close();
    auto [atOnce, closed] = waits.get_future().get();
    EXPECT_FALSE(atOnce);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(hungUp.get_future().get());
}

TEST(HTTPServer, StopsAndRestartsOnTheSamePortAtOnce) {
    const auto owner = std::make_shared<TestOwner>(echo);
    HTTPServer never("127.0.0.1", 0, owner);
    never.stop(); // before start: returns at once

    std::uint16_t port;
    {
        TestServer first(echo);
        TestServer second(echo);
        EXPECT_NE(first.port, second.port);
        port = first.port;
        for (int i = 0; i < 20; ++i) { // the server closes first: its port gathers TIME_WAIT entries
            EXPECT_NE(roundTrip(port, "GET / HTTP/1.1\r\n\r\n").find("200 OK"), std::string::npos);
        }
        // Stopping twice must be harmless, and afterwards the port must no longer take
        // connections.
        first.server.stop();
        first.server.stop();
        EXPECT_FALSE(Socket::accepts("127.0.0.1", port, 0.5));
    }
    // Binding a port that still has connections in TIME_WAIT fails by default, so this start works
    // only if the listener allows the address to be reused.
    HTTPServer restarted("127.0.0.1", port, owner);
    EXPECT_EQ(restarted.start(), port);
    EXPECT_NE(roundTrip(port, "GET /again HTTP/1.1\r\n\r\n").find("GET /again"), std::string::npos);
    restarted.stop();
}

// What the owner does with the port (it records where the node listens) is done before any connection
// is answered; a client that connects meanwhile is queued, not refused, and answered once it is done.
TEST(HTTPServer, NoConnectionIsAnsweredBeforeItsOwnerHeardThePort) {
    const auto owner = std::make_shared<TestOwner>(echo);
    HTTPServer server("127.0.0.1", 0, owner);
    std::shared_ptr<Socket> early;
    // Optional so that the comparison with false also proves the callback ran: had it not, the
    // value would be empty, which is not equal to false.
    std::optional<bool> answeredBefore;
    // The callback runs inside start() once the port is listening. The kernel completes the
    // connection on its own, so connecting and writing succeed here, and the 0.3 seconds without
    // an answer show that the server has not begun to serve.
    server.start([&](std::uint16_t bound) {
        early = Socket::connect("127.0.0.1", bound);
        early->write("GET /early HTTP/1.1\r\n\r\n");
        answeredBefore = early->waitReadable(0.3);
    });
    EXPECT_EQ(answeredBefore, false);
    EXPECT_NE(replyOn(*early, 30).find("GET /early"), std::string::npos);
    server.stop();
}

// Nothing wakes the loop on its own while no head is due for hours: stop must, whether it waits
// for connections alone or for a head too, and the connection still without a head is closed.
TEST(HTTPServer, StopWakesTheWaitingLoopAtOnce) {
    for (const bool headAwaited : {false, true}) {
        SCOPED_TRACE(headAwaited ? "a head awaited" : "idle");
        // With a deadline of 24 hours no timer can end the wait during the test, so only stop()
        // itself can. The server is on the heap so that it can be given up if stop() hangs.
        auto server = std::make_unique<TestServer>(echo, HTTPServer::Limits{.headDeadline = 24h});
        const std::uint16_t port = server->port;
        std::shared_ptr<Socket> peer;
        if (headAwaited) {
            peer = Socket::connect("127.0.0.1", port);
            // The head lacks its closing blank line, so the connection stays pending; the loop
            // below gives the server up to 30 seconds to have taken it in.
            peer->write("GET / HTTP/1.1\r\n");
            for (int i = 0; i < 3000 && server->server.pendingConnections() == 0; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_EQ(server->server.pendingConnections(), 1u);
        }
        std::promise<void> stopping;
        std::future<void> stopped = stopping.get_future();
        // A detached thread is used because the future of std::async would block in its destructor
        // if stop() hung, and the test could not report it. The promise moves into the thread so
        // that it lives as long as the thread does.
        std::thread([&http = server->server, stopping = std::move(stopping)]() mutable {
            http.stop();
            stopping.set_value();
        }).detach();
        if (stopped.wait_for(30s) != std::future_status::ready) {
            (void)server.release(); // still in use by the hung stop
            FAIL() << "stop did not return";
        }
        EXPECT_FALSE(Socket::accepts("127.0.0.1", port, 0.5));
        if (peer) {
            ASSERT_TRUE(peer->waitReadable(30));
            // No value means the stream ended: the peer gets no answer, only the close.
            EXPECT_EQ(peer->read(64), std::nullopt);
        }
    }
}

// Goes through the limits in turn on one server: first the cap of two connections, then the
// deadlines for a body and for a head, and last a plain request to show that the places taken were
// given back.
TEST(HTTPServer, LimitsConnectionsAndTheTimeForARequest) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            if (request.path == "/hold")
                released.wait();
            echo(connection, request);
        },
        {.maxConnections = 2, .headDeadline = 300ms, .requestDeadline = 300ms});
    // Two requests held by the handler fill the cap: a third is closed at once.
    auto held1 = Socket::connect("127.0.0.1", server.port);
    held1->write("GET /hold HTTP/1.1\r\n\r\n");
    auto held2 = Socket::connect("127.0.0.1", server.port);
    held2->write("GET /hold HTTP/1.1\r\n\r\n");
    // Both held requests must have their places before the third connects, or it could take one
    // itself. The loop gives up after 6000 * 5 ms, which is 30 seconds.
    for (int i = 0; i < 6000 && server.server.openConnections() < 2; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    auto refused = Socket::connect("127.0.0.1", server.port);
    refused->write("GET /c HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(refused->waitReadable(30));
    // The close can reach the client as an end of stream or as a reset, which read() reports by
    // throwing. Either way no answer came, so both are accepted.
    try {
        EXPECT_EQ(refused->read(100), std::nullopt); // closed at once
    } catch (const SocketError&) {
    }
    release.set_value();
    // The next part needs both places free again, so it waits for the held handlers to finish.
    for (int i = 0; i < 6000 && server.server.openConnections() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }

    // Requests whose bodies never come whole, and a connection that never sends its head: closed
    // at their deadlines without an answer.
    auto idle1 = Socket::connect("127.0.0.1", server.port);
    idle1->write("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\n");
    auto idle2 = Socket::connect("127.0.0.1", server.port);
    idle2->write("POST /b HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
    auto headless = Socket::connect("127.0.0.1", server.port);
    // One peer sent no body, one sent two of its five bytes and one sent nothing at all. Each must
    // see the stream end without a single byte of an answer.
    for (const auto& socket : {idle1, idle2, headless}) {
        ASSERT_TRUE(socket->waitReadable(30));
        EXPECT_EQ(socket->read(100), std::nullopt);
    }
    for (int i = 0; i < 6000 && server.server.openConnections() > 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_NE(roundTrip(server.port, "GET /after HTTP/1.1\r\n\r\n").find("GET /after"), std::string::npos);
}

TEST(HTTPServer, SurvivesAPeerThatHangsUpDuringTheAnswer) {
    std::string large = patterned(8 << 20);
    std::promise<void> answered;
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            if (request.path == "/large") {
                connection->respond({200, {}, large});
                // Reached only when respond() has returned, so the wait below shows that a failed
                // write neither blocks the handler nor throws out of it.
                answered.set_value();
            } else {
                echo(connection, request);
            }
        });
    // With -u socat only sends: it passes on the request, exits at the end of its input and leaves
    // the server writing 8 MiB to a connection that is gone. By default such a write raises
    // SIGPIPE, which would end this whole process.
    auto hangUp = PeerProcess::run({"socat", "-u", "-", "TCP:127.0.0.1:" + std::to_string(server.port)},
                                   "GET /large HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answered.get_future().wait_for(15s), std::future_status::ready);
    EXPECT_NE(roundTrip(server.port, "GET /next HTTP/1.1\r\n\r\n").find("GET /next"), std::string::npos);
}

TEST(HTTPServer, LetsGoOfAPeerThatNeverReadsWhileOthersCarryOn) {
    std::promise<void> answering;
    std::promise<std::chrono::steady_clock::duration> gaveUp; // after this long answering
    TestServer server(
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            if (request.path == "/large") {
                // Signalled before the answer starts, so the request to /next is made only after
                // the large one has reached its handler.
                answering.set_value();
                const auto start = std::chrono::steady_clock::now();
                connection->respond(
                    {200, {}, std::string(32 << 20, 0x55)}); // far more than socket buffers hold
                gaveUp.set_value(std::chrono::steady_clock::now() - start);
            } else {
                echo(connection, request);
            }
        },
        {.sendTimeout = 1s});
    // Here too socat only sends, but it is kept running, so the connection stays open while nobody
    // reads from it. The buffers fill up and the server's write can end only through its send
    // timeout.
    PeerProcess neverReads({"socat", "-u", "-", "TCP:127.0.0.1:" + std::to_string(server.port)});
    neverReads.write("GET /large HTTP/1.1\r\n\r\n");
    ASSERT_EQ(answering.get_future().wait_for(30s), std::future_status::ready);
    EXPECT_NE(roundTrip(server.port, "GET /next HTTP/1.1\r\n\r\n").find("GET /next"), std::string::npos);
    auto answered = gaveUp.get_future();
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    // The bound is a little under the one second set above to leave room for how the time is
    // measured; a shorter time would mean that the server gave up before its limit.
    EXPECT_GE(answered.get(), 900ms); // it waited out the time limit, no less
}

namespace {

// A socket made while descriptors are there, connected when they have run out: the connection then
// waits for the server to accept it, and no other thread of this process starts meanwhile.
class LateConnection {
public:
    // The descriptor is taken here, so connect() later needs no new one. SOCK_CLOEXEC keeps it out
    // of programs started by this process.
    LateConnection() : descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~LateConnection() { ::close(descriptor); }
    // The destructor closes the descriptor, so a copy would close it a second time, by when the
    // number might belong to something else.
    LateConnection(const LateConnection&) = delete;
    LateConnection& operator=(const LateConnection&) = delete;

    bool connect(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Succeeds as soon as the kernel has queued the connection on the listening socket, even
        // if the server cannot accept it yet.
        return ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    // The answer to `request`, read until it holds `expected`, the server closes the connection or half
    // a minute passes.
    std::string answer(const std::string& request, const std::string& expected) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
        // would end the process. A request not sent whole gives an empty answer.
        if (::send(descriptor, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return "";
        std::string answer;
        char buffer[4096];
        pollfd readable{descriptor, POLLIN, 0};
        // The 30 seconds start anew with each wait for more bytes. The search covers all the text
        // so far, so an expected text split over two reads is still found.
        while (answer.find(expected) == std::string::npos && ::poll(&readable, 1, 30'000) == 1) {
            const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, 0);
            // Zero means that the server closed and a negative count that reading failed; what had
            // arrived by then is returned.
            if (count <= 0)
                break;
            answer.append(buffer, std::size_t(count));
        }
        return answer;
    }

private:
    int descriptor;
};

} // namespace

// A listening socket with a waiting connection stays readable when accept fails for lack of a
// descriptor, so a loop that simply tried again would use a full processor. The test takes away
// the descriptors, measures the processor time of one second, gives them back and expects the
// waiting connections to be served.
TEST(HTTPServer, RunningOutOfDescriptorsDoesNotSpin) {
    TestServer server(echo);
    // The sanitizers' type checks need a descriptor the first time they meet a type: meet
    // the accept error's type and a connection thread's, to its end and back, while descriptors are
    // still there.
    EXPECT_EQ(SocketError("accept", EMFILE).code(), 10024);
    for (const std::string path : {"/first", "/second"}) {
        EXPECT_EQ(curl({server.url(path)}).output, "GET " + path + "\n");
        // Waits until the connection's place is free again, so that its thread's last steps have
        // also been gone through before descriptors run out.
        for (int i = 0; i < 3000 && server.server.openConnections() > 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }
    // Connected only once descriptors have run out, so that the server meets them with none to take
    // them, and its connection threads have nothing new to do meanwhile.
    std::vector<std::unique_ptr<LateConnection>> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(std::make_unique<LateConnection>());
    }
    rlimit original{};
    ::getrlimit(RLIMIT_NOFILE, &original);
    // dup() returns the lowest free number, so every number below it is in use. If it gives 41, a
    // limit of 41 allows only 0 to 40, and nothing new can be opened.
    int highest = ::dup(0);
    ::close(highest);
    rlimit lowered = original;
    // Only the soft limit is lowered; the hard one stays, so the process may raise the soft limit
    // back without special rights.
    lowered.rlim_cur = static_cast<rlim_t>(highest); // no descriptor left for accept
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (auto& connection : waiting) {
        EXPECT_TRUE(connection->connect(server.port));
    }
    // These figures cover all threads of the process. This thread sleeps between the two readings,
    // so nearly all the time counted is the server's.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(1s);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    ::setrlimit(RLIMIT_NOFILE, &original);
    auto cpu = [](const rusage& usage) {
        // User and system time are added because a loop of failing accept calls spends much of its
        // time in the kernel.
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    EXPECT_LT(cpu(after) - cpu(before), 300ms); // a spinning accept loop burns the whole second
    for (auto& connection : waiting) {          // accepted once descriptors are back
        EXPECT_NE(connection->answer("GET /back HTTP/1.1\r\n\r\n", "GET /back").find("GET /back"),
                  std::string::npos);
    }
}

} // namespace vantle::HTTPServerTests
