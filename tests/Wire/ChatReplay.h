#pragma once

#include "PythonPeer.h"
#include "Wire/ServerMessage.h"

namespace vantle::test {

// Sends a chat as the node does (a delta only when the list changed) and has the Python device of
// peers/replay_chat.py follow it; the device must hold the node's list after every message. Returns
// the number of messages sent.
inline std::size_t expectDeviceFollows(const std::vector<std::vector<WireSegment>>& lists) {
    const UUID session = UUID::random();
    std::vector<WireSegment> sent;
    std::string steps;
    std::size_t messages = 0;
    for (const auto& list : lists) {
        auto delta = ChatDelta::between(sent, list);
        if (!delta)
            continue;
        sent = list;
        ++messages;
        steps += R"({"chat":)" + ServerMessage{ServerMessage::Chat{session, *delta}}.encoded() + R"(,"node":)" +
                 WireCoding::write(list) + "}\n";
    }
    auto output = runPythonPeer("replay_chat.py", steps);
    EXPECT_EQ(output.exitCode, 0) << output.standardOutput << output.standardError;
    return messages;
}

} // namespace vantle::test
