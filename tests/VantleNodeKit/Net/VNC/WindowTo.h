#pragma once

#include "VantleNodeKit/Net/MeshMark.h"
#include "VantleNodeKit/Net/VNC/ScreenNode.h"
#include "VantleNodeKit/Transport/TestServer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vantle::test {

// The mesh window in front of another machine's node: it checks the calling node's mark and hands the
// upgrade, as coming from that node, to the other node's /vnc. It knows only the machine "m1".
class WindowTo {
public:
    WindowTo(const MeshMark& caller, const ScreenNode& other)
        : caller(caller), other(other),
          server([this](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
              forward(connection, request);
          }) {}

    std::uint16_t port() const { return server.port; }
    std::vector<HTTPServerRequest> requests() const {
        std::lock_guard guard(lock);
        return seen;
    }

private:
    void forward(const std::shared_ptr<HTTPConnection>& connection, HTTPServerRequest request) {
        {
            std::lock_guard guard(lock);
            seen.push_back(request);
        }
        if (request.path != "/peer/m1/vnc" || !caller.peer(request.headers))
            return connection->respond(HTTPServerResponse::text("", 404));
        request.path = "/vnc";
        request.headers["x-vantle-mesh"] = other.mark.secret();
        request.headers["x-vantle-peer-id"] = "m0";
        request.headers["x-vantle-peer-name"] = "거실 PC";
        other.vnc().serve(connection, request);
    }

    const MeshMark& caller;
    const ScreenNode& other;
    mutable std::mutex lock;
    std::vector<HTTPServerRequest> seen;
    TestServer server;
};

} // namespace vantle::test
