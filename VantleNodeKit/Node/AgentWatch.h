#pragma once

#include "Core/TranscriptFeed.h"
#include "Platform/CancelToken.h"
#include "Platform/Executor.h"
#include "Platform/UUID.h"
#include "VantleNodeKit/WireBuilders/WireChatBuilder.h"

#include <optional>
#include <string>

namespace vantle {

// One device following the chat of one sub-agent of a session: the sub-agent as far as it is known, the
// transcript being read for this device alone and the segments the device holds.
struct AgentWatch {
    AgentWatch(UUID session, std::optional<std::string> agentID, std::optional<std::string> toolUseID,
               Executor& transcripts)
        : session(session), toolUseID(std::move(toolUseID)), agentID(std::move(agentID)), feed(transcripts) {}

    // A polling step that carries another key belongs to a watch that was replaced.
    const UUID key = UUID::random();
    const UUID session;
    // The Agent call that started the sub-agent.
    const std::optional<std::string> toolUseID;
    // Given by the device, or found later from the call.
    std::optional<std::string> agentID;
    // The transcript followed; none until it is known.
    std::optional<std::string> path;
    TranscriptFeed feed;
    // The segments sent, and whether any were: the first message carries the whole list.
    WireChatBuilder chat;
    bool sent = false;
    // Ends the polling.
    CancelToken polling;
};

} // namespace vantle
