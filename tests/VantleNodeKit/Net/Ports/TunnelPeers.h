#pragma once

#include "Platform/LogFile.h"
#include "Platform/NodeLog.h"
#include "Platform/Socket.h"
#include "Support/Eventually.h"
#include "Support/TemporaryFolder.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantle::test {

// Everything a socket sends until it ends (bounded by the eventual limit of each read).
inline std::string readAll(Socket& socket) {
    std::string bytes;
    while (socket.waitReadable(20)) {
        std::optional<std::string> chunk = socket.read(65536);
        if (!chunk)
            break;
        bytes += *chunk;
    }
    return bytes;
}

// Copies one direction and passes its end on, the way a peer that honours half-closes does.
inline void splice(Socket& from, Socket& to) {
    try {
        while (auto bytes = from.read(65536))
            to.write(*bytes);
        to.shutdownWrite();
    } catch (const std::exception&) {
        from.close();
        to.close();
    }
}

// A loopback server that runs `serve` for each connection on a thread of its own until destroyed.
class LoopbackServer {
public:
    using Serve = std::function<void(std::shared_ptr<Socket>)>;

    explicit LoopbackServer(Serve serve)
        : listener(Socket::listen("127.0.0.1", 0, 64)), serve(std::move(serve)) {
        acceptor = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                if (!listener->waitReadable(0.02))
                    continue;
                std::shared_ptr<Socket> client = listener->accept();
                std::lock_guard guard(lock);
                clients.push_back(client);
                workers.emplace_back([this, client] { this->serve(client); });
            }
        });
    }
    ~LoopbackServer() {
        acceptor.request_stop();
        acceptor.join();
        std::lock_guard guard(lock);
        for (const auto& client : clients)
            client->close();
        for (std::jthread& worker : workers)
            worker.join();
    }

    std::uint16_t port() const { return listener->localPort(); }

private:
    std::shared_ptr<Socket> listener;
    Serve serve;
    std::mutex lock;
    std::vector<std::shared_ptr<Socket>> clients;
    std::vector<std::jthread> workers;
    std::jthread acceptor;
};

// Stands for the remote port: reads until the client's end, then answers "echo:" and what it read.
inline LoopbackServer::Serve echoAfterEnd() {
    return [](std::shared_ptr<Socket> client) {
        try {
            const std::string received = readAll(*client);
            client->write("echo:" + received);
        } catch (const std::exception&) {
        }
        client->close();
    };
}

// Stands for the mesh helper's window: records each request head and answers it with `reply`; an
// answer of 200 is followed by the bytes of the CONNECT target's port on 127.0.0.1.
class TestWindow {
public:
    explicit TestWindow(std::string reply)
        : reply(std::move(reply)), server([this](std::shared_ptr<Socket> client) { answer(client); }) {}

    std::uint16_t port() const { return server.port(); }
    std::vector<std::string> heads() const {
        std::lock_guard guard(lock);
        return received;
    }

private:
    void answer(const std::shared_ptr<Socket>& client) {
        try {
            std::string head;
            while (head.find("\r\n\r\n") == std::string::npos && client->waitReadable(20))
                if (auto bytes = client->read(1); bytes)
                    head += *bytes;
                else
                    break;
            {
                std::lock_guard guard(lock);
                received.push_back(head);
            }
            client->write(reply);
            if (!reply.starts_with("HTTP/1.1 200")) {
                client->close();
                return;
            }
            const std::size_t colon = head.find(':');
            const int target = std::stoi(head.substr(colon + 1, head.find(' ', colon) - colon - 1));
            std::shared_ptr<Socket> remote = Socket::connect("127.0.0.1", static_cast<std::uint16_t>(target));
            std::jthread back([&] { splice(*remote, *client); });
            splice(*client, *remote);
            back.join();
            remote->close();
        } catch (const std::exception&) {
        }
        client->close();
    }

    const std::string reply;
    mutable std::mutex lock;
    std::vector<std::string> received;
    LoopbackServer server;
};

// The node log's lines written while it is alive.
class CapturedLog {
public:
    CapturedLog() {
        auto file = LogFile::open(folder / "node.log");
        EXPECT_TRUE(file);
        NodeLog::use(*file);
    }
    ~CapturedLog() { NodeLog::use(nullptr); }
    std::string text() const { return readFile(folder / "node.log"); }
    std::size_t occurrences(const std::string& needle) const {
        const std::string all = text();
        std::size_t found = 0;
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++found;
        return found;
    }

private:
    TemporaryFolder folder;
};

} // namespace vantle::test
