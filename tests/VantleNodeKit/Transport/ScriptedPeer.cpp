/*
 * Plays one side of a single TCP conversation on a thread of its own, so a test can decide the
 * exact bytes its client gets. The thread publishes the request head through a promise, which both
 * requestHead() and the destructor wait on, and only then runs the script.
 */
#include "ScriptedPeer.h"

#include "Platform/SocketError.h"
#include "VantleNodeKit/Transport/HTTPHeadText.h"

namespace vantle {

ScriptedPeer::ScriptedPeer(Script script)
    : listener_(Socket::listen("127.0.0.1", 0, 4)), headReceived_(head_.get_future().share()),
      thread_([this, script = std::move(script)] { serve(script); }) {}

// Closing the listener ends an accept still waiting, and closing the connection ends a wait in
// serve(), so the join need not sit out those timeouts.
ScriptedPeer::~ScriptedPeer() {
    listener_->close();
    headReceived_.wait(); // connection_ is settled once the head is
    if (connection_) {
        connection_->close();
    }
    thread_.join();
}

std::string ScriptedPeer::requestHead() {
    return headReceived_.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? headReceived_.get()
                                                                                          : "";
}

void ScriptedPeer::serve(Script script) {
    std::string head;
    try {
        connection_ = listener_->accept();
        // The whole text is searched each time, because the blank line may be split between two
        // reads.
        while (head.find("\r\n\r\n") == std::string::npos && connection_->waitReadable(10)) {
            std::optional<std::string> bytes = connection_->read(65536);
            if (!bytes) {
                break;
            }
            head += *bytes;
        }
    } catch (const SocketError&) {
        // The test ended before a client came.
    }
    // Set on every path, even with an empty or partial head, or the destructor would wait forever.
    head_.set_value(head);
    if (!connection_) {
        return;
    }
    std::optional<std::string> reply = script(head);
    if (reply) {
        try {
            connection_->write(*reply);
        } catch (const SocketError&) {
        }
        connection_->close();
    } else {
        connection_->waitReadable(30); // silent until the client or the test ends it
    }
}

std::string ScriptedPeer::headerValue(const std::string& head, const std::string& name) {
    HTTPHeadText::Headers headers;
    std::vector<std::string_view> lines = HTTPHeadText::lines(std::string_view(head).substr(0, head.find("\r\n\r\n")));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        HTTPHeadText::addHeaderLine(lines[i], headers);
    }
    auto found = headers.find(HTTPHeadText::lowercased(name));
    return found == headers.end() ? "" : found->second;
}

} // namespace vantle
