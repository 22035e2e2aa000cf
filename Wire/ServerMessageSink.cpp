/*
 * Turns a message into one immutable shared text before a sink sees it, so a failed encoding sends
 * nothing.
 */
#include "Wire/ServerMessageSink.h"

#include "Platform/NodeLog.h"
#include "Platform/Unicode.h"
#include "Wire/ServerMessage.h"

namespace vantle {

void ServerMessageSink::send(const ServerMessage& message) const {
    if (auto text = encoded(message))
        sendText(std::move(*text));
}

std::optional<ServerMessageSink::Text> ServerMessageSink::encoded(const ServerMessage& message) {
    // Catches every standard exception, so one message with a non-finite number does not unwind
    // into the sender.
    try {
        return std::make_shared<const std::string>(Unicode::repaired(message.encoded()));
    } catch (const std::exception& failure) {
        NodeLog::error("기기에 보낼 \"" + std::string(message.type()) + "\" 메시지를 만들지 못해 보내지 않았어요: " +
                       failure.what());
        return std::nullopt;
    }
}

} // namespace vantle
