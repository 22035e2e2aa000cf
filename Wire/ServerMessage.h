#pragma once

#include "Wire/ChatDelta.h"
#include "Wire/WireControlCheck.h"
#include "Wire/WireFileEntry.h"
#include "Wire/WireHello.h"
#include "Wire/WireListeningPort.h"
#include "Wire/WireNet.h"
#include "Wire/WireNetInvite.h"
#include "Wire/WireNodeSettings.h"
#include "Wire/WirePort.h"
#include "Wire/WireSessionDetail.h"
#include "Wire/WireState.h"
#include "Wire/WireSuggestion.h"

#include <expected>
#include <variant>

namespace vantle {

// What the node says to a device: one JSON object per WebSocket text frame, "type" beside
// the payload. A kind whose payload is one record puts it under one key; the chat kinds and
// the invite put their record's own fields beside "type".
struct ServerMessage {
    struct Hello {
        static constexpr std::string_view type = "hello";
        WireHello hello{};
        bool operator==(const Hello&) const = default;
        VANTLE_WIRE_FIELDS(Hello, hello)
    };
    // The connection is not authenticated; reason is for the user.
    struct Unauthorized {
        static constexpr std::string_view type = "unauthorized";
        std::string reason{};
        bool operator==(const Unauthorized&) const = default;
        VANTLE_WIRE_FIELDS(Unauthorized, reason)
        static Unauthorized wireDecode(const nlohmann::json& json);
    };
    struct State {
        static constexpr std::string_view type = "state";
        WireState state{};
        bool operator==(const State&) const = default;
        VANTLE_WIRE_FIELDS(State, state)
    };
    // A change of a session's chat.
    struct Chat {
        static constexpr std::string_view type = "chat";
        UUID session{};
        ChatDelta delta{};
        bool operator==(const Chat&) const = default;
        nlohmann::json wireEncode() const;
        static Chat wireDecode(const nlohmann::json& json);
    };
    // The detail of a session the device focuses on.
    struct Session {
        static constexpr std::string_view type = "session";
        WireSessionDetail detail{};
        bool operator==(const Session&) const = default;
        VANTLE_WIRE_FIELDS(Session, detail)
    };
    // The listing of a folder for the device's request, or why it failed.
    struct Files {
        static constexpr std::string_view type = "files";
        std::string request{};
        std::string path{};
        std::vector<WireFileEntry> entries{};
        std::optional<std::string> error{};
        bool operator==(const Files&) const = default;
        VANTLE_WIRE_FIELDS(Files, request, path, entries, error)
    };
    struct Commands {
        static constexpr std::string_view type = "commands";
        UUID workspace{};
        std::vector<WireSuggestion> suggestions{};
        bool operator==(const Commands&) const = default;
        VANTLE_WIRE_FIELDS(Commands, workspace, suggestions)
    };
    // A failure to show the user.
    struct Error {
        static constexpr std::string_view type = "error";
        std::string message{};
        bool operator==(const Error&) const = default;
        VANTLE_WIRE_FIELDS(Error, message)
        static Error wireDecode(const nlohmann::json& json);
    };
    struct ControlCheck {
        static constexpr std::string_view type = "controlCheck";
        WireControlCheck check{};
        bool operator==(const ControlCheck&) const = default;
        VANTLE_WIRE_FIELDS(ControlCheck, check)
    };
    struct Net {
        static constexpr std::string_view type = "net";
        WireNet net{};
        bool operator==(const Net&) const = default;
        VANTLE_WIRE_FIELDS(Net, net)
    };
    struct NetInvite {
        static constexpr std::string_view type = "netInvite";
        WireNetInvite invite{};
        bool operator==(const NetInvite&) const = default;
        nlohmann::json wireEncode() const;
        static NetInvite wireDecode(const nlohmann::json& json);
    };
    // A machine of the device network could not be reached; reason is for the user.
    struct Unreachable {
        static constexpr std::string_view type = "unreachable";
        std::string reason{};
        bool operator==(const Unreachable&) const = default;
        VANTLE_WIRE_FIELDS(Unreachable, reason)
        static Unreachable wireDecode(const nlohmann::json& json);
    };
    // The open port tunnels.
    struct Ports {
        static constexpr std::string_view type = "ports";
        std::vector<WirePort> ports{};
        bool operator==(const Ports&) const = default;
        VANTLE_WIRE_FIELDS(Ports, ports)
    };
    // The ports listening on this machine, for the device's request.
    struct Listening {
        static constexpr std::string_view type = "listening";
        std::string request{};
        std::vector<WireListeningPort> ports{};
        bool operator==(const Listening&) const = default;
        VANTLE_WIRE_FIELDS(Listening, request, ports)
    };
    // A change of the chat of one sub-agent of a session.
    struct AgentChat {
        static constexpr std::string_view type = "agentChat";
        UUID session{};
        std::string agent{};
        ChatDelta delta{};
        bool operator==(const AgentChat&) const = default;
        nlohmann::json wireEncode() const;
        static AgentChat wireDecode(const nlohmann::json& json);
    };
    struct NodeSettings {
        static constexpr std::string_view type = "nodeSettings";
        WireNodeSettings settings{};
        bool operator==(const NodeSettings&) const = default;
        VANTLE_WIRE_FIELDS(NodeSettings, settings)
    };
    // Read only: a type no kind has.
    struct Unknown {
        std::string type{};
        bool operator==(const Unknown&) const = default;
    };
    struct Pong {
        static constexpr std::string_view type = "pong";
        bool operator==(const Pong&) const = default;
        VANTLE_WIRE_FIELDS(Pong)
    };

    using Kind =
        std::variant<Hello, Unauthorized, State, Chat, Session, Files, Commands, Error, ControlCheck, Net,
                     NetInvite, Unreachable, Ports, Listening, AgentChat, NodeSettings, Unknown, Pong>;

    Kind kind;

    std::string_view type() const;

    // The message as one JSON text. Throws JSONText::UnrepresentableNumber when a payload
    // holds a non-finite number; the message is then not sent.
    std::string encoded() const;
    nlohmann::json encode() const;

    // The device side: reads a message the node sent.
    static std::expected<ServerMessage, WireDecodingError> decode(std::string_view text);

    bool operator==(const ServerMessage&) const = default;
};

} // namespace vantle
