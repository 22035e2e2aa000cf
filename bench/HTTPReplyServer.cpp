// The node's HTTP server answering every request with one small text, for load tools that
// measure new connections per second (http-connections.sh). Prints the bound port, then
// serves until its standard input closes. The answer is at hand, so the accepting thread
// gives it, as the node gives its web files; with --handler every request goes to the
// owner on a connection thread instead.
//
//   HTTPReplyServer [--handler] [PORT]
#include "VantleNodeKit/Transport/HTTPServer.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

namespace {

using namespace vantle;

// Answers every request with "hello", at once or on the connection's thread.
struct HelloOwner : HTTPServerOwner {
    explicit HelloOwner(bool atOnce) : atOnce(atOnce) {}

    RequestAdmission admit(const HTTPServerRequest&, const std::optional<std::string>&) override { return {}; }
    std::optional<HTTPServerResponse> answerAtOnce(const HTTPServerRequest&, int) override {
        return atOnce ? std::optional(hello) : std::nullopt;
    }
    void serve(const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest&, int) override {
        connection->respond(hello);
    }

    const bool atOnce;
    const HTTPServerResponse hello = HTTPServerResponse::text("hello\n");
};

} // namespace

int main(int argc, char** argv) {
    const bool onHandler = argc > 1 && std::string(argv[1]) == "--handler";
    if (onHandler) {
        --argc;
        ++argv;
    }
    auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
    const auto owner = std::make_shared<HelloOwner>(!onHandler);
    HTTPServer server("127.0.0.1", port, owner);
    std::cout << server.start() << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    server.stop();
    return 0;
}
