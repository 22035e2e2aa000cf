// The node's HTTP server answering every request with one small text, for load tools that
// measure new connections per second (http-connections.sh). Prints the bound port, then
// serves until its standard input closes. The answer is at hand, so the accepting thread
// gives it, as the node gives its web files; with --handler every request goes to the
// handler on a connection thread instead.
//
//   HTTPReplyServer [--handler] [PORT]
#include "VantleNodeKit/Transport/HTTPServer.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

int main(int argc, char** argv) {
    using namespace vantle;
    const bool onHandler = argc > 1 && std::string(argv[1]) == "--handler";
    if (onHandler) {
        --argc;
        ++argv;
    }
    auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
    const HTTPServer::Response hello = HTTPServer::Response::text("hello\n");
    HTTPServer::AnswerAtOnce atOnce;
    if (!onHandler) {
        atOnce = [&](const HTTPServer::Request&) { return std::optional(hello); };
    }
    HTTPServer server(
        "127.0.0.1", port,
        [&](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
            connection->respond(hello);
        },
        HTTPServer::Limits{}, nullptr, std::move(atOnce));
    std::cout << server.start() << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    server.stop();
    return 0;
}
