// Typing a device's prompt into a session's claude, and interrupting its turn.

#include "Core/InputEncoder.h"
#include "VantleNodeKit/Node/Node.h"

namespace vantle {

void Node::send(std::string text, const UUID& session) {
    const auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    SessionHost& host = *found->second;
    // Before its first status line claude may still be drawing its start screen, which eats input.
    if (!host.core.isReady(host.pty != nullptr))
        return;
    host.prompts.type({host.pty, host.core.takeLeftoverFlag(), InputEncoder::submitChunks(text)});
}

void Node::interrupt(const UUID& session) {
    const auto found = sessions.find(session);
    if (found == sessions.end() || !found->second->pty)
        return;
    SessionHost& host = *found->second;
    if (!host.core.beginInterrupt(executor.now(), now()))
        return;
    // Not behind prompts still being typed: the turn stops now.
    host.pty->send(std::string(InputEncoder::interrupt));
    publishState();
    publishChat(session);
    publishDetail(session);
}

} // namespace vantle
