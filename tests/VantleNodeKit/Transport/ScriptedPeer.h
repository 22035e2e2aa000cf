#pragma once

#include "Platform/Socket.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace vantle {

// A hand-made server for one connection: it reads the request head, writes what the
// script makes of it, and ends the connection (or, when the script gives nothing, stays
// silent until the test is over).
class ScriptedPeer {
public:
    using Script = std::function<std::optional<std::string>(const std::string& requestHead)>;

    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t port() const { return listener_->localPort(); }
    // The request head as received, once it is there.
    std::string requestHead();

    // The value of a header in a request head, empty when absent.
    static std::string headerValue(const std::string& head, const std::string& name);

private:
    void serve(Script script);

    std::shared_ptr<Socket> listener_;
    std::shared_ptr<Socket> connection_;
    std::promise<std::string> head_;
    std::shared_future<std::string> headReceived_;
    std::thread thread_;
};

} // namespace vantle
