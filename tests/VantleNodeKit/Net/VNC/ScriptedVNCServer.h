#pragma once

#include "Platform/Socket.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantle::test {

// A hand-made VNC server for one connection. It plays a script of bytes to send and byte
// counts to receive, then either closes the connection or stays silent, reading whatever
// else arrives until the client closes. It records every byte it received.
class ScriptedVNCServer {
public:
    struct Step {
        std::string send;
        std::size_t receive = 0;
    };
    static Step sends(std::string bytes) { return {std::move(bytes), 0}; }
    static Step receives(std::size_t count) { return {{}, count}; }

    enum class End { close, silence };

    ScriptedVNCServer(std::vector<Step> script, End end);
    ~ScriptedVNCServer();
    ScriptedVNCServer(const ScriptedVNCServer&) = delete;
    ScriptedVNCServer& operator=(const ScriptedVNCServer&) = delete;

    std::uint16_t port() const { return listener_->localPort(); }
    // What the client sent, once the connection is over for the server (10 s at most).
    std::string received();

private:
    void serve(std::vector<Step> script, End end);

    std::shared_ptr<Socket> listener_;
    std::mutex lock_;
    std::shared_ptr<Socket> connection_; // guarded by lock_
    std::promise<std::string> received_;
    std::future<std::string> receivedFuture_;
    std::thread thread_;
};

} // namespace vantle::test
