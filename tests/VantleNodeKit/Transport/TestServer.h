#pragma once

#include "VantleNodeKit/Transport/HTTPServer.h"
#include "VantleNodeKit/Transport/TestOwner.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace vantle {

// An HTTP server on a free loopback port for the length of a test, with its owner.
struct TestServer {
    explicit TestServer(TestOwner::Serve serve, HTTPServer::Limits limits = {}, TestOwner::Admit admit = nullptr,
                        TestOwner::AnswerAtOnce atOnce = nullptr)
        : TestServer(std::make_shared<TestOwner>(std::move(serve), std::move(admit), std::move(atOnce)), limits) {}
    TestServer(std::shared_ptr<HTTPServerOwner> owner, HTTPServer::Limits limits)
        : owner(std::move(owner)), server("127.0.0.1", 0, this->owner, limits), port(server.start()) {}
    // Connection threads end before the test's objects go away.
    ~TestServer() {
        server.stop();
        for (int i = 0; i < 3000 && server.openConnections() > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(port) + target;
    }

    const std::shared_ptr<HTTPServerOwner> owner;
    HTTPServer server;
    std::uint16_t port;
};

// Sends bytes on a fresh connection and returns everything the server sends back until it
// closes (or the time is over).
std::string roundTrip(std::uint16_t port, const std::string& bytes, double timeoutSeconds = 5);
// Everything the server sends back on `socket` until it closes (or the time is over).
std::string replyOn(Socket& socket, double timeoutSeconds = 5);

} // namespace vantle
