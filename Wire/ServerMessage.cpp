/*
 * Converts server messages to JSON text and back by dispatching on the kind the variant holds.
 * Going out, encoded() serialises what encode() builds, with WireEnvelope combining the payload
 * and its type; coming in, decode() hands the text and a shared decoder table to WireEnvelope.
 * WireCoding prefers a kind's own wireEncode or wireDecode over its field list, which is how the
 * kinds below get their flat layout or lenient text.
 */
#include "Wire/ServerMessage.h"

#include "Wire/WireEnvelope.h"

namespace vantle {

using JSON = nlohmann::json;

namespace {

struct AsServerMessage {
    template <class Kind>
    ServerMessage operator()(Kind kind) const {
        return ServerMessage{std::move(kind)};
    }
};

// A device shows a reason or message even when the node sent none.
std::string textOrEmpty(const JSON& json, std::string_view key) {
    // Needed because optional() treats a non-object as having no members: without this check, []
    // would read as an empty reason instead of failing.
    WireCoding::requireObject(json);
    return WireCoding::optional<std::string>(json, key).value_or("");
}

// The delta's own keys beside the message's.
JSON withDelta(const ChatDelta& delta, std::initializer_list<std::pair<const char*, JSON>> keys) {
    JSON object = WireCoding::encode(delta);
    // These keys are written last, so they replace a delta key of the same name.
    for (const auto& [key, value] : keys)
        object[key] = value;
    return object;
}

} // namespace

std::string_view ServerMessage::type() const {
    return std::visit(
        [](const auto& message) -> std::string_view {
            using Kind = std::remove_cvref_t<decltype(message)>;
            // Unknown keeps its type in the object, so here the returned view is valid only while
            // this message lives and is unchanged.
            if constexpr (std::is_same_v<Kind, Unknown>)
                return message.type;
            else
                return Kind::type;
        },
        kind);
}

JSON ServerMessage::encode() const {
    return std::visit(
        [](const auto& message) {
            using Kind = std::remove_cvref_t<decltype(message)>;
            // Only the type was kept for an unknown kind, so no payload can be written back.
            if constexpr (std::is_same_v<Kind, Unknown>)
                return JSON{{"type", message.type}};
            else
                return WireEnvelope::encode(message, Kind::type);
        },
        kind);
}

std::string ServerMessage::encoded() const {
    return JSONText::write(encode());
}

std::expected<ServerMessage, WireDecodingError> ServerMessage::decode(std::string_view text) {
    // Built on the first call and then reused; initialisation of a function-local static is
    // thread-safe.
    static const auto decoders = [] {
        WireEnvelope::Decoders<ServerMessage> table;
        WireEnvelope::addDecoders<ServerMessage, Kind, AsServerMessage>(table);
        return table;
    }();
    return WireEnvelope::decode(text, decoders);
}

ServerMessage::Unauthorized ServerMessage::Unauthorized::wireDecode(const JSON& json) {
    return {textOrEmpty(json, "reason")};
}

ServerMessage::Unreachable ServerMessage::Unreachable::wireDecode(const JSON& json) {
    return {textOrEmpty(json, "reason")};
}

ServerMessage::Error ServerMessage::Error::wireDecode(const JSON& json) {
    return {textOrEmpty(json, "message")};
}

JSON ServerMessage::Chat::wireEncode() const {
    return withDelta(delta, {{"session", session.upper()}});
}

ServerMessage::Chat ServerMessage::Chat::wireDecode(const JSON& json) {
    UUID session = WireCoding::required<UUID>(json, "session");
    // The delta is decoded from the same whole object, since its fields sit beside "session"
    // rather than under a key.
    return {session, WireCoding::decode<ChatDelta>(json)};
}

JSON ServerMessage::AgentChat::wireEncode() const {
    return withDelta(delta, {{"session", session.upper()}, {"agent", agent}});
}

ServerMessage::AgentChat ServerMessage::AgentChat::wireDecode(const JSON& json) {
    UUID session = WireCoding::required<UUID>(json, "session");
    std::string agent = WireCoding::required<std::string>(json, "agent");
    return {session, std::move(agent), WireCoding::decode<ChatDelta>(json)};
}

JSON ServerMessage::NetInvite::wireEncode() const {
    // Returns the invite's own object, with no "invite" key around it.
    return WireCoding::encode(invite);
}

ServerMessage::NetInvite ServerMessage::NetInvite::wireDecode(const JSON& json) {
    return {WireCoding::decode<WireNetInvite>(json)};
}

} // namespace vantle
