// Load tools against the server, briefly: every request answered whole and correctly while
// many connections come and go at once, and every connection's thread done afterwards.
#include "PeerProcess.h"
#include "Support/TemporaryFolder.h"
#include "TestServer.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vantle::HTTPServerLoadTests {
namespace {

using namespace std::chrono_literals;

// Answers GET with a fixed text and anything else with the size of its body.
void reply(const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request& request) {
    if (request.method == "GET") {
        connection->respond(HTTPServer::Response::text("hello\n"));
    } else {
        connection->respond(HTTPServer::Response::text(std::to_string(request.body.size()) + " bytes\n"));
    }
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void expectAllConnectionsDone(TestServer& server) {
    for (int i = 0; i < 500 && server.server.openConnections() > 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(server.server.openConnections(), 0u);
    EXPECT_TRUE(contains(roundTrip(server.port, "GET / HTTP/1.1\r\n\r\n"), "\r\n\r\nhello\n"));
}

} // namespace

// Answered by the handler on connection threads, and at once by the accepting thread.
TEST(HTTPServerLoad, WrkWithANewConnectionForEveryRequest) {
    const TestOwner::AnswerAtOnce atOnce = [](const HTTPServer::Request&) {
        return std::optional(HTTPServer::Response::text("hello\n"));
    };
    for (const TestOwner::AnswerAtOnce& answers : {TestOwner::AnswerAtOnce(), atOnce}) {
        SCOPED_TRACE(answers ? "at once" : "by the handler");
        TestServer server(reply, {}, nullptr, answers);
        auto run = PeerProcess::run({"wrk", "-t", "2", "-c", "16", "-d", "1s", "--timeout", "5s", "-H",
                                     "Connection: close", server.url("/")},
                                    "", 30);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(contains(run.output, " requests in ")) << run.output;
        EXPECT_FALSE(contains(run.output, "Socket errors")) << run.output;
        EXPECT_FALSE(contains(run.output, "Non-2xx")) << run.output;
        expectAllConnectionsDone(server);
    }
}

TEST(HTTPServerLoad, AbPostingBodiesOnePerConnection) {
    TestServer server(reply);
    test::TemporaryFolder folder;
    std::string body = folder / "body";
    std::ofstream(body) << std::string(20000, 'b');
    auto run = PeerProcess::run({"ab", "-q", "-n", "400", "-c", "16", "-s", "10", "-p", body, "-T",
                                 "application/octet-stream", server.url("/upload")},
                                "", 60);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "Complete requests:      400")) << run.output;
    EXPECT_TRUE(contains(run.output, "Failed requests:        0")) << run.output;
    EXPECT_TRUE(contains(run.output, "Document Length:        12 bytes")) << run.output; // "20000 bytes\n"
    EXPECT_FALSE(contains(run.output, "Non-2xx")) << run.output;
    expectAllConnectionsDone(server);
}

} // namespace vantle::HTTPServerLoadTests
