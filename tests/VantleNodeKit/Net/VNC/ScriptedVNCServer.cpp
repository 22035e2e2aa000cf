#include "ScriptedVNCServer.h"

#include "Platform/SocketError.h"

#include <chrono>

namespace vantle::test {

ScriptedVNCServer::ScriptedVNCServer(std::vector<Step> script, End end)
    : listener_(Socket::listen("127.0.0.1", 0, 1)), receivedFuture_(received_.get_future()),
      thread_([this, script = std::move(script), end]() mutable { serve(std::move(script), end); }) {}

ScriptedVNCServer::~ScriptedVNCServer() {
    listener_->close();
    {
        std::lock_guard guard(lock_);
        if (connection_) {
            connection_->close();
        }
    }
    thread_.join();
}

std::string ScriptedVNCServer::received() {
    if (receivedFuture_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        return "(the server is still waiting for bytes)";
    }
    return receivedFuture_.get();
}

void ScriptedVNCServer::serve(std::vector<Step> script, End end) {
    std::string received;
    try {
        std::shared_ptr<Socket> connection = listener_->accept();
        {
            std::lock_guard guard(lock_);
            connection_ = connection;
        }
        std::size_t expected = 0; // bytes the script has asked for so far
        for (const Step& step : script) {
            connection->write(step.send);
            expected += step.receive;
            while (received.size() < expected && connection->waitReadable(10)) {
                std::optional<std::string> bytes = connection->read(65536);
                if (!bytes) {
                    break;
                }
                received += *bytes;
            }
        }
        if (end == End::close) {
            connection->close();
        } else {
            while (std::optional<std::string> bytes = connection->read(65536)) {
                received += *bytes;
            }
        }
    } catch (const SocketError&) {
        // The test ended the connection; what arrived until then is the record.
    }
    received_.set_value(received);
}

} // namespace vantle::test
