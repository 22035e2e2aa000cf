/*
 * Drives the HTTP client at three levels: the request head it writes and the response head it
 * parses are checked as plain text, and whole exchanges run over loopback sockets. Scripted peers
 * send exact bytes, so framing and failures can be pinned down case by case, while the node's own
 * server and a Node.js process show that the client gets on with real servers. Expected failures
 * are compared as values, through a helper that turns the thrown failure into a result.
 */
#include "PeerProcess.h"
#include "ScriptedPeer.h"
#include "TestServer.h"
#include "VantleNodeKit/Transport/HTTPClient.h"

#include <gtest/gtest.h>

namespace vantle::HTTPClientTests {
namespace {

using namespace std::chrono_literals;
using Failure = HTTPClient::Failure;

// What a hand-made server answers, and what the client makes of it.
struct Exchange {
    std::string reply;
    std::variant<std::string, Failure> outcome; // the body, or the failure
    std::string method = "GET";
};

// Gives the body or the thrown Failure as one value, so a table row can be compared with a single
// equality. An exception of another type is not caught and fails the test.
std::variant<std::string, Failure> fetch(std::uint16_t port, const std::string& method, double timeout = 5) {
    try {
        return HTTPClient::send("127.0.0.1", port, method, "/", {}, "", timeout).body;
    } catch (const Failure& failure) {
        return failure;
    }
}

} // namespace

TEST(HTTPClient, WritesTheRequestHead) {
    struct Case {
        std::string method;
        HTTPClient::RequestHeaders headers;
        std::size_t bodySize;
        std::string head;
    };
    // A length is written when there is a body, or when the method is not exactly GET or HEAD:
    // "get" in lower case gets Content-Length: 0. A caller's connection header, in any letter
    // case, replaces the default close. Headers go out in byte order, capitals first, and line
    // breaks inside a value are dropped, so "one\r\nInjected: yes" stays within one header line.
    const Case cases[] = {
        {"GET", {}, 0, "GET /t?q=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nConnection: close\r\n\r\n"},
        {"POST", {}, 0, "POST /t?q=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"GET", {}, 3, "GET /t?q=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nContent-Length: 3\r\nConnection: close\r\n\r\n"},
        {"get", {}, 0, "get /t?q=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"HEAD",
         {{"x-b", "2"}, {"X-A", "one\r\nInjected: yes"}, {"connection", "keep-alive"}},
         0,
         "HEAD /t?q=1 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nX-A: oneInjected: yes\r\nconnection: keep-alive\r\n"
         "x-b: 2\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HTTPClient::requestHead(c.method, "/t?q=1", "127.0.0.1:80", c.headers, c.bodySize), c.head);
    }
    // The path loses its line breaks too, so it cannot begin a header of its own.
    EXPECT_EQ(HTTPClient::requestHead("GET", "/a\r\nX: y", "h:1", {}, 0),
              "GET /aX: y HTTP/1.1\r\nHost: h:1\r\nConnection: close\r\n\r\n");
}

TEST(HTTPClient, ParsesResponseHeads) {
    // Without the blank line the head is still incomplete, which is no failure: the caller may
    // read more and try again.
    EXPECT_EQ(HTTPClient::parseHead("HTTP/1.1 200 OK\r\nA: 1\r\n"), std::nullopt);
    // Repeated spaces and a missing reason phrase are accepted. Names are trimmed and put in lower
    // case, a line without a colon is skipped, and the later of two equal names wins. What follows
    // the blank line is handed back as the start of the body.
    auto received = HTTPClient::parseHead("HTTP/1.0  204\r\n X-Name : v \r\nno colon\r\nx-name: later\r\n"
                                          "Other:\r\n\r\nbody start");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->head.status, 204);
    EXPECT_EQ(received->head.headers, (HTTPHeadText::Headers{{"x-name", "later"}, {"other", ""}}));
    EXPECT_EQ(received->leftover, "body start");
    for (std::string bad : {"FTP/1.0 200 OK\r\n\r\n", "HTTP/1.1 abc\r\n\r\n", "HTTP/1.1\r\n\r\n",
                            "HTTP/1.1 99999999999\r\n\r\n", "\r\n\r\n"}) {
        EXPECT_THROW(HTTPClient::parseHead(bad), Failure) << bad;
    }
}

TEST(HTTPClient, ReadsBodiesInEveryFramingAndRefusesBrokenOnes) {
    // A chunk size line that never ends must be refused as malformed, not reported as a connection
    // that closed early.
    const std::string oversizedChunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(5000, '1');
    // Chunked framing ends at the zero chunk and its trailers, a length ends the body at that
    // count, and without a readable length the body runs until the peer closes. Answers to HEAD,
    // and those with status 204 or 304, have no body whatever length they announce. A body may not
    // pass 64 MiB: 67108865, or 4000001 in hexadecimal, is one byte too many. An end before the
    // promised length is closed, while broken framing is malformed.
    const Exchange cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", "hello"},
        {"HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nhi", "hi"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"
         "4;name=value\r\nWiki\r\n5\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nExpires: never\r\n\r\nignored",
         "Wikipedia in\r\n\r\nchunks."},
        {"HTTP/1.1 200 OK\r\n\r\nread until the end", "read until the end"},
        {"HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nuntil the end", "until the end"},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", ""},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "", "HEAD"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-1\r\n", Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\n", Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000001\r\n", Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcXY", Failure::malformed()},
        {oversizedChunk, Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nContent-Length: 67108865\r\n\r\n", Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Failure::malformed()},
        {"FTP/1.0 200 OK\r\n\r\n", Failure::malformed()},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", Failure::closed()},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab", Failure::closed()},
        {"HTTP/1.1 200 OK\r\nContent-", Failure::closed()},
        {"HTTP/1.1 200 OK\r\n" + std::string(70000, 'h'), Failure::malformed()},
    };
    for (const Exchange& c : cases) {
        ScriptedPeer peer([&](const std::string&) { return c.reply; });
        // Only the start of the reply is printed on a failure, since some replies run to thousands
        // of bytes.
        EXPECT_EQ(fetch(peer.port(), c.method), c.outcome) << c.reply.substr(0, 80);
    }
}

TEST(HTTPClient, ReportsSilenceAndUnreachableAddresses) {
    ScriptedPeer silent([](const std::string&) { return std::nullopt; });
    auto start = std::chrono::steady_clock::now();
    // The failure carries the limit it was given, so 0.3 must come back unchanged for the two to
    // be equal.
    EXPECT_EQ(fetch(silent.port(), "GET", 0.3), (std::variant<std::string, Failure>(Failure::timeout(0.3))));
    // The bound is 10 ms under the limit, to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
    // The message gives whole seconds, cut rather than rounded up: 2.5 reads as 2.
    EXPECT_EQ(Failure::timeout(2.5).message(), "2초 동안 답이 없어요");

    std::uint16_t closedPort;
    {
        // Port 0 lets the system choose a free port. The listener closes at the end of this block,
        // so the connection below finds nobody listening there.
        auto listener = Socket::listen("127.0.0.1", 0, 1);
        closedPort = listener->localPort();
    }
    auto refused = fetch(closedPort, "GET");
    ASSERT_TRUE(std::holds_alternative<Failure>(refused));
    EXPECT_EQ(std::get<Failure>(refused).message(),
              "127.0.0.1:" + std::to_string(closedPort) + "에 연결하지 못했어요");
}

TEST(HTTPClient, ExchangesWithOurServerAndAChunkingServer) {
    TestServer server(
        [](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
            HTTPServer::Response response;
            response.status = 201;
            // Header names arrive in lower case on both sides: X-Custom is looked up as x-custom
            // here, and X-Seen as x-seen in the client's response.
            response.headers = {{"X-Seen", request.headers.at("x-custom")}};
            response.body = request.method + " " + request.body;
            connection->respond(std::move(response));
        });
    auto response = HTTPClient::send("127.0.0.1", server.port, "PUT", "/x", {{"X-Custom", "yes"}}, "payload", 5);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.headers.at("x-seen"), "yes");
    EXPECT_EQ(response.text(), "PUT payload");

    // Node's own HTTP server sends chunks as they are written, then trailers.
    PeerProcess node({"node", "-e", R"(
        const server = require('http').createServer((request, response) => {
            response.writeHead(200, {'Trailer': 'X-Sum'});
            let i = 0;
            const next = () => {
                if (i === 50) { response.addTrailers({'X-Sum': 'done'}); response.end(); return; }
                response.write('piece ' + (i++) + ';');
                setTimeout(next, 1);
            };
            next();
        });
        server.listen(0, '127.0.0.1', () => console.log(server.address().port));
        process.stdin.on('end', () => process.exit(0)).resume();
    )"});
    // The script prints its port only once it is listening, so reading this line also waits until
    // the server can be reached.
    std::optional<std::string> port = node.readLine(10);
    ASSERT_TRUE(port);
    auto chunked = HTTPClient::send("127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port)), "GET", "/", {}, "", 5);
    std::string expected;
    // The pieces must join in order with no chunk sizes between them, and the X-Sum trailer sent
    // after the last one must not end up in the body.
    for (int i = 0; i < 50; ++i) {
        expected += "piece " + std::to_string(i) + ";";
    }
    EXPECT_EQ(chunked.headers.at("transfer-encoding"), "chunked");
    EXPECT_EQ(chunked.body, expected);
}

} // namespace vantle::HTTPClientTests
