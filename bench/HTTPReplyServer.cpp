// The node's HTTP server answering every request with one small text, for load tools that
// measure new connections per second (http-connections.sh). Prints the bound port, then
// serves until its standard input closes.
//
//   HTTPReplyServer [PORT]
#include "VantleNodeKit/Transport/HTTPServer.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

int main(int argc, char** argv) {
    using namespace vantle;
    auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
    HTTPServer server("127.0.0.1", port,
                      [](const std::shared_ptr<HTTPConnection>& connection, const HTTPServer::Request&) {
                          connection->respond(HTTPServer::Response::text("hello\n"));
                      });
    std::cout << server.start() << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    server.stop();
    return 0;
}
