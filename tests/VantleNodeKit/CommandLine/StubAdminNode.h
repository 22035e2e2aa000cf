#pragma once

#include "Platform/Socket.h"
#include "Support/TemporaryFolder.h"
#include "VantleNodeKit/Transport/HTTPConnection.h"
#include "VantleNodeKit/Transport/HTTPServer.h"
#include "VantleNodeKit/Transport/TestOwner.h"

#include <expected>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vantle::test {

// A running node's admin API as the command line meets it: an HTTP server (on 127.0.0.1 unless told
// another address) that gives
// every request the scripted reply and keeps the requests it got. One serves a whole table of cases.
class StubAdminNode {
public:
    using Reply = std::function<void(HTTPConnection&)>;

    static Reply answering(HTTPServerResponse response) {
        return [response = std::move(response)](HTTPConnection& connection) { connection.respond(response); };
    }
    // Bytes written as they are, then the connection closed: an answer cut off or no HTTP at all.
    static Reply raw(std::string bytes) {
        return [bytes = std::move(bytes)](HTTPConnection& connection) {
            const auto socket = connection.takeSocket();
            socket->write(bytes);
            socket->close();
        };
    }
    // No answer until the client gives up waiting.
    static Reply silent() {
        return [](HTTPConnection& connection) { connection.waitUntilClosed(60); };
    }

    explicit StubAdminNode(Reply reply, const std::string& address = "127.0.0.1")
        : state_(std::make_shared<State>(std::move(reply))) {
        // Shares the state: a connection's thread may outlive this object.
        owner_ = std::make_shared<TestOwner>(
            [state = state_](const std::shared_ptr<HTTPConnection>& connection, const HTTPServerRequest& request) {
                Reply reply;
                {
                    std::lock_guard guard(state->lock);
                    state->requests.push_back(request);
                    reply = state->reply;
                }
                reply(*connection);
            });
        server_ = std::make_unique<HTTPServer>(address, 0, owner_);
        port = server_->start();
    }
    explicit StubAdminNode(HTTPServerResponse response, const std::string& address = "127.0.0.1")
        : StubAdminNode(answering(std::move(response)), address) {}
    ~StubAdminNode() { server_->stop(); }

    // The reply from now on; the requests so far are forgotten.
    void replyWith(Reply reply) {
        std::lock_guard guard(state_->lock);
        state_->reply = std::move(reply);
        state_->requests.clear();
    }
    void replyWith(HTTPServerResponse response) { replyWith(answering(std::move(response))); }

    std::vector<HTTPServerRequest> received() const {
        std::lock_guard guard(state_->lock);
        return state_->requests;
    }
    std::string portText() const { return std::to_string(port); }

    std::uint16_t port = 0;

private:
    struct State {
        explicit State(Reply reply) : reply(std::move(reply)) {}
        std::mutex lock;
        Reply reply;
        std::vector<HTTPServerRequest> requests;
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<TestOwner> owner_;
    std::unique_ptr<HTTPServer> server_;
};

// A data directory with the files the command line reads.
struct DataFolder {
    TemporaryFolder folder;
    void write(const char* name, const std::string& text) const {
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    std::filesystem::path path() const { return folder.path(); }
};

// The data directory of a node that ran: its admin secret in place.
struct NodeData : DataFolder {
    NodeData() { write("admin.secret", "s"); }
};

// A port that nothing listens on: taken from a listener that is gone again.
inline std::uint16_t closedPort() {
    const auto listener = Socket::listen("127.0.0.1", 0, 1);
    const std::uint16_t port = listener->localPort();
    listener->close();
    return port;
}

inline std::string connectionFailure(long long port) {
    return "노드(포트 " + std::to_string(port) +
           ")에 연결하지 못했어요. vantle-node run으로 켜져 있는지 확인해 주세요.";
}

} // namespace vantle::test

namespace vantle {

// A command's result as a failing test shows it.
template <class Failure>
void PrintTo(const std::expected<std::string, Failure>& result, std::ostream* out) {
    if (result)
        *out << "message \"" << *result << '"';
    else
        *out << "failure \"" << result.error().message << '"';
}

} // namespace vantle
