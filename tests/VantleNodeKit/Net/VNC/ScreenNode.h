#pragma once

#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Net/MeshSurroundings.h"
#include "VantleNodeKit/Net/VNC/VNCRelay.h"
#include "VantleNodeKit/Transport/HTTPClient.h"
#include "VantleNodeKit/Transport/TestServer.h"
#include "VantleNodeKit/Transport/WebSocket.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace vantle::test {

// A node serving GET /vnc, with its own vnc.json and screen switch.
class ScreenNode : public MeshSurroundings {
public:
    static constexpr double patience = 10;

    ScreenNode()
        : server([this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
              vnc().serve(connection, request);
          }) {}

    VNCRelay vnc() const {
        return VNCRelay(pairing, hub, mark, folder / "vnc.json", [this] { return screenAllowed.load(); });
    }

    void storePassword(const std::string& json) const { test::writeFile(folder / "vnc.json", json); }

    HTTPClient::Response get(const std::string& target,
                             const HTTPClient::RequestHeaders& headers = {}) const {
        return HTTPClient::send("127.0.0.1", server.port, "GET", target, headers, {}, patience);
    }
    std::shared_ptr<WebSocket> open(const std::string& target) const {
        auto socket = WebSocket::connect("127.0.0.1", server.port, target,
                                         {{"Authorization", "Bearer " + token}}, patience);
        socket->setReceiveDeadline(WebSocket::Clock::now() + std::chrono::seconds(30));
        return socket;
    }

    TemporaryFolder folder;
    std::atomic<bool> screenAllowed{true};
    TestServer server; // last: its connection threads end before the rest goes
};

} // namespace vantle::test
