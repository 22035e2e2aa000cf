#pragma once

#include "VantleNodeKit/Node/Node.h"
#include "VantleNodeKit/Node/Server/AdminAPI.h"
#include "VantleNodeKit/Node/Server/FileEndpoints.h"
#include "VantleNodeKit/Node/Server/WebFolder.h"
#include "VantleNodeKit/Transport/HTTPServer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantle {

// The node's HTTP front: it owns the listener, routes every request to the endpoint that serves it,
// answers the node's info and device pairing itself, and serves the web app's files. Handlers run on
// their connection's thread and use only what the node shares across threads. A request's endpoint
// is worked out once, from its head, and comes back as its route.
class NodeServer : public HTTPServerOwner, public std::enable_shared_from_this<NodeServer> {
public:
    // Starts nothing. `limits` are the listener's.
    NodeServer(std::shared_ptr<Node> node, std::string adminSecret, std::optional<WebFolder> web,
               HTTPServer::Limits limits = {});
    NodeServer(const NodeServer&) = delete;
    NodeServer& operator=(const NodeServer&) = delete;

    // Listens, then starts the node, which may already be asked for things while it starts; returns
    // the bound port (0 asks the system for a free one). `beforeAccepting` hears the port before any
    // connection is accepted. Throws the listener's SocketError. Blocks the calling thread, which
    // must not be the node's.
    std::uint16_t start(const std::string& host, std::uint16_t port,
                        const HTTPServer::BeforeAccepting& beforeAccepting = nullptr);
    // Stops listening, then stops the node. Blocks like start.
    void stop();

    // Bodies that routes open to everyone (pairing, info, the web app) take at most: a peer that
    // proved nothing makes the node hold no more.
    static constexpr std::size_t openBodyLimit = 64 * 1024;

    const std::shared_ptr<Node>& node() const { return owner; }
    std::optional<std::filesystem::path> webDirectory() const;

private:
    using Request = HTTPServer::Request;
    using Response = HTTPServer::Response;
    using Parts = std::span<const std::string_view>;

    // The endpoints, told apart by a request's method and path; a request's route names its endpoint.
    enum class Endpoint { device, hook, screen, relayedFiles, files, admin, api, web, unknown };

    static Endpoint endpointOf(const Request& request, Parts parts);
    // Names the request's endpoint as its route, and lets its body be read only when its head passes
    // the access check of that endpoint.
    RequestAdmission admit(const Request& head, const std::optional<std::string>& peerAddress) override;
    // What a head earns at its endpoint.
    RequestAdmission admission(Endpoint endpoint, const Request& head, const std::optional<std::string>& peerAddress,
                               Parts parts) const;
    // What a device's first message proves; nothing at every other route.
    std::optional<MessageProof> proofIn(const Request& head, const WebSocketMessage& first,
                                        int route) override;
    // The answer to a request that needs neither the node's actor, a peer nor a disk: the web app's
    // files whose bytes are in memory, the node's info and unknown routes. Nothing for every other
    // request.
    std::optional<Response> answerAtOnce(const Request& request, int route) override;
    // Hands the request to its endpoint, on its connection's thread.
    void serve(const std::shared_ptr<HTTPConnection>& connection, const Request& request, int route) override;
    FileEndpoints fileEndpoints() const;
    AdminAPI adminAPI() const;
    Response api(const Request& request, Parts parts);
    Response info() const;
    Response pair(const Request& request);

    const std::shared_ptr<Node> owner;
    const std::string adminSecret;
    const std::optional<WebFolder> web;
    const HTTPServer::Limits limits;

    std::mutex lock; // guards the listener
    std::unique_ptr<HTTPServer> server;
};

} // namespace vantle
